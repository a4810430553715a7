#pragma once
#include <cstdint>
#include <limits>

namespace tovik::inspect {

// later − earlier for wall-clock fields read from a stream: they may hold any 64-bit value,
// so the difference saturates instead of overflowing.
inline std::int64_t saturatingDifference(std::int64_t later, std::int64_t earlier) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(later, earlier, &difference)) {
        return later > earlier ? std::numeric_limits<std::int64_t>::max()
                               : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

// |later − earlier − expected|, exact for every pair of 64-bit times (saturating at the top).
inline std::uint64_t deviationFrom(std::int64_t expected, std::int64_t later,
                                   std::int64_t earlier) {
    const bool forward = later >= earlier;
    const std::uint64_t distance =
        forward ? static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier)
                : static_cast<std::uint64_t>(earlier) - static_cast<std::uint64_t>(later);
    const auto wanted = static_cast<std::uint64_t>(expected);
    if (forward) return distance >= wanted ? distance - wanted : wanted - distance;
    const std::uint64_t sum = distance + wanted;
    return sum < distance ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace tovik::inspect
