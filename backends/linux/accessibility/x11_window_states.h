#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct xcb_connection_t;

namespace tovik {

// Whether an application's top-level X11 window is minimised, for applications whose
// accessibility tree does not tell (Firefox's frame keeps "showing" and only loses
// "active"). The window manager marks a minimised window with _NET_WM_STATE_HIDDEN; the
// window is the one of the process (_NET_WM_PID) whose _NET_WM_NAME is the frame's title.
// Connects to $DISPLAY on first use and again after the connection broke. On Wayland an
// application of its own (not through Xwayland) has no such window: nothing is known.
class X11WindowStates {
public:
    X11WindowStates() = default;
    ~X11WindowStates();
    X11WindowStates(const X11WindowStates&) = delete;
    X11WindowStates& operator=(const X11WindowStates&) = delete;

    // Forgets the windows read in the last poll.
    void beginPoll() { fresh_ = false; }
    // Whether the process's window titled `title` is minimised; nothing without an X
    // server, or when no managed window of the process has that title.
    std::optional<bool> minimized(std::int32_t processId, std::string_view title);

private:
    struct Window {
        std::int32_t processId = 0;
        std::string title;
        bool hidden = false;
    };

    bool connect();
    void disconnect();
    void readWindows();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t clientList_ = 0, pid_ = 0, name_ = 0, utf8_ = 0, state_ = 0, hidden_ = 0;
    bool fresh_ = false;
    std::vector<Window> windows_;
};

}  // namespace tovik
