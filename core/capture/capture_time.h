#pragma once
#include <cstdint>
#include <optional>

#include "seams/audio_hardware.h"
#include "seams/clocks.h"

namespace tovik {

// Milliseconds since the Unix epoch, truncated toward zero.
std::int64_t wallClockMs(Clocks& clocks);

// The wall-clock time of host-clock instant `hostNanos`, given readings of the host clock
// and the wall clock taken together. The difference is taken larger minus smaller in
// unsigned arithmetic, so nothing wraps around.
double captureWallClockMs(std::uint64_t hostNanos, std::uint64_t nowHostNanos, double nowWallMs);

// The wall-clock capture time of a buffer's time stamp; absent when the stamp carries no
// valid host time. Safe on the real-time thread: it only reads clocks.
std::optional<double> captureTimeMs(const AudioTimeStamp& stamp, AudioHardware& hardware,
                                    Clocks& clocks);

}  // namespace tovik
