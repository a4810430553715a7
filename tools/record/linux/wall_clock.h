#pragma once
#include <cstdint>

namespace tovik::record {

// Milliseconds since the Unix epoch (CLOCK_REALTIME), the clock of the helpers' stamps.
std::int64_t wallClockMs();

// Milliseconds on CLOCK_MONOTONIC, for deadlines and intervals.
std::int64_t monotonicMs();

}  // namespace tovik::record
