#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ax/window_state.h"
#include "seams/accessibility.h"

namespace tovik {

// A meeting window as a finder found it.
struct FoundWindow {
    AXUIElement element;
    bool minimized = false;
};

// Finds the meeting window of one application on every poll. The poller holds one finder
// per application and calls them in a fixed order.
class WindowFinder {
  public:
    virtual ~WindowFinder() = default;

    // The application this finder serves.
    virtual MeetingApp app() const = 0;
    // The identifier under which the poller looks the application up among running ones.
    virtual std::string_view bundleId() const = 0;
    // The meeting window below the application's root element, if there is one; nowMs is
    // the poll's wall-clock time.
    virtual std::optional<FoundWindow> find(const AXUIElement& root, std::int64_t nowMs) = 0;
    // Forgets every window of an earlier process of the application.
    virtual void reset() = 0;
};

}  // namespace tovik
