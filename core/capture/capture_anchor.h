#pragma once
#include <cstdint>

namespace tovik {

// One known capture time: the sample at `index` was captured at wall-clock `ms`
// (milliseconds since the Unix epoch, with fractions). The ring numbers samples by all
// samples ever appended; the capture timeline by samples fed to the converter.
struct CaptureAnchor {
    std::int64_t index = 0;
    double ms = 0.0;

    bool operator==(const CaptureAnchor&) const = default;
};

}  // namespace tovik
