#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/accessibility/atspi_bus.h"
#include "backends/linux/accessibility/atspi_messages.h"

namespace tovik {

// One top-level window (frame) of an accessible application.
struct FocusFrame {
    std::uint32_t windowID = 0;  // given here, the first time the frame is seen
    AtspiRef frame;
    std::int32_t processID = 0;   // 0 when the bus does not tell
    std::string applicationId;    // see app_identity.h
    std::string applicationName;  // the desktop file's name, else the name on the bus
    // The frame's size (AT-SPI window coordinates: Wayland gives no screen position);
    // absent when the application does not tell.
    std::optional<double> width, height;
};

// Which window is in front, from the accessibility bus: the frame that was last
// activated (window:activate) and not deactivated since, found at the start among the
// frames of the registered applications by their "active" state. A window without
// accessibility that takes focus deactivates the last frame and activates none: then no
// frame is active. Focus passing between two windows is told by two applications, the
// deactivation usually first, and on a busy machine the activation can follow hundreds of
// ms later; so a deactivated frame stays in front for `deactivationGrace` unless another
// is activated meanwhile. Frames are remembered while their process runs.
//
// Owns the process's one connection to the accessibility bus; thread-safe (every call
// takes the same lock), so that a capture stream can re-check the focus on its thread.
class AtspiFocus {
  public:
    AtspiFocus();

    // Takes in the events that arrived (connecting first when needed) and measures the
    // active frame again; false, with why, when there is no accessibility bus or
    // accessibility is off.
    bool refresh(std::string& error);
    // The frame in front, a deactivated one included during its grace.
    std::optional<FocusFrame> active();
    // The frame in front with no deactivation pending: what a new recording can be
    // trusted to show.
    std::optional<FocusFrame> activeNow();

    static constexpr std::chrono::milliseconds deactivationGrace{1000};
    std::vector<FocusFrame> frames();

  private:
    struct WindowEvent {
        AtspiRef frame;
        bool activated = false;
    };
    void onEvent(DBusMessage* signal);
    void apply(const WindowEvent& event);
    void enumerate();
    // The frame's entry, made (with its application's details) the first time.
    FocusFrame& entryFor(const AtspiRef& frame);
    void readExtents(FocusFrame& entry);

    std::mutex mutex_;
    AtspiBus bus_;
    std::uint64_t generation_ = 0;  // the bus connection the frames below were read on
    std::map<std::string, std::int32_t> processes_;                     // by application bus name
    std::map<std::pair<std::string, std::string>, FocusFrame> frames_;  // by (bus, path)
    std::optional<AtspiRef> active_;
    // The active frame was deactivated then, and no other frame activated since.
    std::optional<std::chrono::steady_clock::time_point> deactivatedAt_;
    // Events as they arrive, applied after the call that received them (handling them
    // there would make calls from inside the bus's own wait).
    std::vector<WindowEvent> pending_;
    std::uint32_t nextWindowID_ = 1;
};

}  // namespace tovik
