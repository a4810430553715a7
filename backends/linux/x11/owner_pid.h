#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "backends/linux/x11/x_connection.h"

namespace tovik {

// The process ids of the clients that created these windows, as the server knows them
// (X-Resource LOCAL_CLIENT_PID): the fallback for windows without _NET_WM_PID. 0 where the
// server cannot tell (a remote client, or no X-Resource 1.2).
std::vector<std::int32_t> clientPids(const XConnection& x,
                                     const std::vector<xcb_window_t>& windows);

// _NET_WM_PID of the window, else the X-Resource pid; 0 when neither is known.
std::int32_t ownerPid(const XConnection& x, xcb_window_t window);

}  // namespace tovik
