#include "backends/linux/x11/server_time.h"

namespace tovik {

std::uint64_t serverTimeToMonotonicNanos(std::uint32_t serverMs, std::uint64_t nowNanos,
                                         std::uint64_t maxAgeNanos) {
    const std::uint64_t nowMs = nowNanos / 1'000'000;
    // How many milliseconds ago the stamp was, modulo 2^32; a stamp from the future wraps
    // to a huge age.
    const std::uint32_t ageMs = static_cast<std::uint32_t>(nowMs) - serverMs;
    if (ageMs > nowMs) return nowNanos;
    const std::uint64_t stamp = (nowMs - ageMs) * 1'000'000 + 500'000;
    if (stamp > nowNanos) return nowNanos;  // in the current millisecond, not yet its middle
    if (nowNanos - stamp > maxAgeNanos) return nowNanos;
    return stamp;
}

}  // namespace tovik
