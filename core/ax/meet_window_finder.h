#pragma once
#include <optional>

#include "core/ax/window_finder.h"
#include "core/speakers/read_failure_grace.h"
#include "seams/accessibility.h"

namespace tovik {

// Finds the Google Chrome window whose title starts with "Meet", preferring a visible one;
// a window whose title marks it as a Teams web client window is never one. Rides out two
// consecutive failed reads with the window it found before.
class MeetWindowFinder : public WindowFinder {
  public:
    explicit MeetWindowFinder(Accessibility& ax) : ax_(ax) {}

    MeetingApp app() const override { return MeetingApp::meet; }
    std::string_view bundleId() const override { return "com.google.Chrome"; }
    // nowMs is not used: reading titles is cheap enough for every poll.
    std::optional<FoundWindow> find(const AXUIElement& root, std::int64_t nowMs) override;
    void reset() override;

  private:
    std::optional<FoundWindow> failedRead();

    Accessibility& ax_;
    std::optional<FoundWindow> lastFound_;  // the answer of the last successful read
    ReadFailureGrace grace_;
};

}  // namespace tovik
