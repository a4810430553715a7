#pragma once
#include <cstdint>

namespace tovik {

// The X server stamps events with its own clock in milliseconds, 32 bits that wrap: on
// Linux, CLOCK_MONOTONIC read by the server. For a server on this machine an event time
// can be put on our CLOCK_MONOTONIC without the delay of reading the event: the middle of
// its millisecond. A stamp that does not fit (a server on another machine, or older than
// `maxAgeNanos`) gives `nowNanos` instead.
std::uint64_t serverTimeToMonotonicNanos(std::uint32_t serverMs, std::uint64_t nowNanos,
                                         std::uint64_t maxAgeNanos = 1'000'000'000);

}  // namespace tovik
