#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "backends/linux/x11/x_connection.h"

namespace tovik {

// The desktop's scale factor on X11 and sizes in logical pixels. Desktops that scale
// (GNOME, KDE, Xfce, or the user through xrdb) announce it as the Xft.dpi resource in
// the root window's RESOURCE_MANAGER property: 96 is 100 %, 192 is 200 %, 144 is 150 %.
// Sizes divided by that factor are what the platform the program follows calls points.

// The Xft.dpi value of a RESOURCE_MANAGER text (lines of "name:\tvalue"; the last
// definition counts); absent when it is missing or not a positive number.
std::optional<double> xftDpiOf(std::string_view resources);

// Xft.dpi / 96, never below 1 (a dpi under 96 asks for smaller text, not for a screen
// with more points than pixels); 1 without a dpi.
double scaleFactorFor(std::optional<double> xftDpi);

// A display length in pixels as logical pixels: divided by the scale factor and
// rounded to the nearest even number (4:2:0 pictures need even sizes), at least 2.
std::int32_t logicalEvenLength(std::int32_t pixels, double scaleFactor);

// The scale factor the root window's RESOURCE_MANAGER announces (1 when it has none).
double readDesktopScale(const XConnection& x);

}  // namespace tovik
