#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/x11/x_connection.h"
#include "seams/screen_capture.h"

namespace tovik {

// A window the window manager manages, as shown on screen right now.
struct ClientWindow {
    xcb_window_t id = XCB_WINDOW_NONE;
    Rect frame;                          // the client area in root coordinates
    std::optional<std::string> wmClass;  // the class part of WM_CLASS
    std::int32_t pid = 0;                // 0: not known
};

struct ClientWindowsResult {
    std::vector<ClientWindow> windows;  // bottom to top
    std::optional<std::string> error;   // set when the list could not be read at all
};

// The managed client windows (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST) that are
// mapped and not minimised (neither _NET_WM_STATE_HIDDEN nor WM_STATE Iconic), bottom to
// top. Windows that vanish while they are read are left out.
ClientWindowsResult readClientWindows(const XConnection& x);

// The client in _NET_ACTIVE_WINDOW; absent when none (the property can briefly be 0).
std::optional<xcb_window_t> readActiveWindow(const XConnection& x);

}  // namespace tovik
