#pragma once
#include <optional>
#include <string_view>

// The vocabulary of the meeting window state: which application is followed, in which
// state its meeting window is, and the verdict of one poll.
namespace tovik {

enum class MeetingApp {
    teams,  // Microsoft Teams (desktop application)
    meet,   // Google Meet in Google Chrome
};

enum class WindowState {
    ok,             // a meeting window of the followed application is visible
    minimized,      // meeting windows exist, every one of them minimised
    closed,         // no meeting window now, but one was seen earlier in this process
    noMeeting,      // no meeting window now, and none was ever seen
    noAccess,       // not trusted for accessibility, nothing can be read
    unknownLayout,  // visible, but its reader did not recognise the call layout
};

// The names on the wire: "teams", "meet"; "ok", "minimized", "closed", "no-meeting",
// "no-access", "unknown-layout".
std::string_view textValue(MeetingApp app);
std::string_view textValue(WindowState state);

// Absent for any text that is not exactly one of the names above.
std::optional<MeetingApp> meetingAppFromText(std::string_view text);
std::optional<WindowState> windowStateFromText(std::string_view text);

// One meeting window seen on a poll.
struct WindowObservation {
    MeetingApp app;
    bool minimized = false;

    bool operator==(const WindowObservation&) const = default;
};

// The verdict of one poll: the followed application (absent for noAccess and noMeeting)
// and the state of its meeting window.
struct StateReport {
    std::optional<MeetingApp> app;
    WindowState state = WindowState::noMeeting;

    bool ok() const { return state == WindowState::ok; }
    bool operator==(const StateReport&) const = default;
};

}  // namespace tovik
