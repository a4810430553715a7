#pragma once
#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <vector>

#include "backends/linux/x11/x_connection.h"

namespace tovik {

// Reads of EWMH and ICCCM window properties. Each request function only sends; the
// matching reader takes the reply, so many windows can be asked about in one round trip.

// Asks for a property of up to maxLongs 32-bit units.
xcb_get_property_cookie_t requestProperty(const XConnection& x, xcb_window_t window,
                                          xcb_atom_t property, std::uint32_t maxLongs = 1024);
XReply<xcb_get_property_reply_t> takeProperty(const XConnection& x,
                                              xcb_get_property_cookie_t cookie);

// A list of windows (type WINDOW, format 32), such as _NET_CLIENT_LIST_STACKING.
std::vector<xcb_window_t> windowsOf(const xcb_get_property_reply_t* reply);
// The first 32-bit value (CARDINAL or WINDOW), such as _NET_WM_PID or _NET_ACTIVE_WINDOW.
std::optional<std::uint32_t> firstValueOf(const xcb_get_property_reply_t* reply);
// Whether a list of atoms, such as _NET_WM_STATE, holds that atom.
bool holdsAtom(const xcb_get_property_reply_t* reply, xcb_atom_t atom);
// The class part of WM_CLASS ("instance\0class\0"); absent when missing or empty.
std::optional<std::string> wmClassOf(const xcb_get_property_reply_t* reply);

// ICCCM WM_STATE value of a minimised window.
inline constexpr std::uint32_t kWmStateIconic = 3;

}  // namespace tovik
