#pragma once
#include <time.h>

#include <cstdint>

namespace tovik {

// CLOCK_MONOTONIC in nanoseconds: the clock every Linux backend times its work on (the
// capture instants of audio and pictures, pacing, deadlines). Header-only, so backends
// that link nothing else of backends/linux/system can use it.
inline std::uint64_t monotonicClockNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace tovik
