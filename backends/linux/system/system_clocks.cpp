#include "backends/linux/system/system_clocks.h"

#include <cerrno>
#include <ctime>

#include "backends/linux/system/monotonic_clock.h"

namespace tovik {

double SystemClocks::wallClockMsPrecise() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::uint64_t SystemClocks::monotonicNanos() { return monotonicClockNanos(); }

void SystemClocks::sleepMicros(std::uint32_t micros) {
    timespec remaining{static_cast<time_t>(micros / 1'000'000u),
                       static_cast<long>(micros % 1'000'000u) * 1000L};
    // A signal (the stop request) cuts the sleep short; sleep out the rest so pacing holds.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace tovik
