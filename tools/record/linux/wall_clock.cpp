#include "tools/record/linux/wall_clock.h"

#include <time.h>

namespace tovik::record {

namespace {

std::int64_t millisecondsOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

std::int64_t wallClockMs() { return millisecondsOf(CLOCK_REALTIME); }

std::int64_t monotonicMs() { return millisecondsOf(CLOCK_MONOTONIC); }

}  // namespace tovik::record
