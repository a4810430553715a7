#pragma once
#include <cstdint>

#include "seams/clocks.h"

namespace tovik {

// The clocks of a Linux process: CLOCK_REALTIME for wall-clock time, CLOCK_MONOTONIC for
// pacing and capture instants, nanosleep for waiting.
class SystemClocks final : public Clocks {
  public:
    double wallClockMsPrecise() override;
    std::uint64_t monotonicNanos() override;
    void sleepMicros(std::uint32_t micros) override;
};

}  // namespace tovik
