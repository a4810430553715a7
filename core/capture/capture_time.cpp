#include "core/capture/capture_time.h"

namespace tovik {

std::int64_t wallClockMs(Clocks& clocks) {
    return static_cast<std::int64_t>(clocks.wallClockMsPrecise());
}

double captureWallClockMs(std::uint64_t hostNanos, std::uint64_t nowHostNanos, double nowWallMs) {
    if (hostNanos >= nowHostNanos) {
        return nowWallMs + static_cast<double>(hostNanos - nowHostNanos) / 1'000'000.0;
    }
    return nowWallMs - static_cast<double>(nowHostNanos - hostNanos) / 1'000'000.0;
}

std::optional<double> captureTimeMs(const AudioTimeStamp& stamp, AudioHardware& hardware,
                                    Clocks& clocks) {
    if (stamp.hostTime == 0 || (stamp.flags & kAudioTimeStampHostTimeValid) == 0) {
        return std::nullopt;
    }
    const std::uint64_t h = hardware.hostTimeToNanos(stamp.hostTime);
    const std::uint64_t n = hardware.hostTimeToNanos(hardware.currentHostTime());
    const double w = clocks.wallClockMsPrecise();
    return captureWallClockMs(h, n, w);
}

}  // namespace tovik
