#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "backends/linux/x11/x_connection.h"
#include "seams/screen_capture.h"

namespace tovik {

struct DisplayLayout {
    std::vector<CaptureDisplay> displays;  // outputs that drive a CRTC, in RandR's order
    std::uint32_t mainDisplayID = 0;       // the primary output, else the first display
};

// The RandR outputs with a CRTC (id = the output id, size = the CRTC's mode size). Without
// RandR, or with no active output, the root window as one display of id 0.
DisplayLayout readDisplayLayout(const XConnection& x);

// The names of every RandR output of the screen, connected or not ("XWAYLAND0" under
// Xwayland); empty without RandR.
std::vector<std::string> readOutputNames(const XConnection& x);

}  // namespace tovik
