#include "core/window/media_time.h"

#include <cstdlib>
#include <limits>
#include <numeric>

namespace tovik {
namespace {

// 128-bit intermediate products: a 64-bit value times a 32-bit timescale, twice.
__extension__ typedef __int128 Wide;

constexpr std::uint32_t kNonNumeric =
    MediaTime::kPositiveInfinity | MediaTime::kNegativeInfinity | MediaTime::kIndefinite;

bool isValid(const MediaTime& t) { return (t.flags & MediaTime::kValid) != 0; }
bool isPositiveInfinity(const MediaTime& t) {
    return (t.flags & MediaTime::kPositiveInfinity) != 0;
}
bool isNegativeInfinity(const MediaTime& t) {
    return (t.flags & MediaTime::kNegativeInfinity) != 0;
}
bool isIndefinite(const MediaTime& t) { return (t.flags & MediaTime::kIndefinite) != 0; }

// x / d rounded half away from zero (d > 0); sets inexact when a remainder was dropped.
Wide divideRounded(Wide x, Wide d, bool& inexact) {
    Wide quotient = x / d;
    Wide remainder = x % d;
    if (remainder != 0) {
        inexact = true;
        Wide twice = remainder < 0 ? -2 * remainder : 2 * remainder;
        if (twice >= d) quotient += x < 0 ? -1 : 1;
    }
    return quotient;
}

bool fitsInt64(Wide x) {
    return x >= std::numeric_limits<std::int64_t>::min() &&
           x <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace

bool isNumeric(const MediaTime& time) {
    return (time.flags & (MediaTime::kValid | kNonNumeric)) == MediaTime::kValid;
}

MediaTime subtract(const MediaTime& a, const MediaTime& b) {
    if (!isValid(a) || !isValid(b)) return invalidMediaTime();

    bool aInfinite = isPositiveInfinity(a) || isNegativeInfinity(a);
    bool bInfinite = isPositiveInfinity(b) || isNegativeInfinity(b);
    if (aInfinite && bInfinite) {
        if (isPositiveInfinity(a) == isPositiveInfinity(b)) return invalidMediaTime();
        return isPositiveInfinity(a) ? positiveInfinityMediaTime() : negativeInfinityMediaTime();
    }
    if (aInfinite)
        return isPositiveInfinity(a) ? positiveInfinityMediaTime() : negativeInfinityMediaTime();
    if (bInfinite)
        return isPositiveInfinity(b) ? negativeInfinityMediaTime() : positiveInfinityMediaTime();
    if (isIndefinite(a) || isIndefinite(b)) return indefiniteMediaTime();
    if (a.timescale < 1 || b.timescale < 1) return invalidMediaTime();

    std::int64_t epoch = 0;
    if (a.epoch != b.epoch) {
        if (a.epoch != 0 && b.epoch != 0) return invalidMediaTime();
        epoch = a.epoch != 0 ? a.epoch : b.epoch;
    }

    // The exact difference in seconds is numerator / denominator.
    Wide numerator = Wide(a.value) * b.timescale - Wide(b.value) * a.timescale;
    Wide denominator = Wide(a.timescale) * b.timescale;

    std::int64_t timescale = a.timescale;
    if (a.timescale != b.timescale) {
        std::int64_t lcm = std::lcm(std::int64_t(a.timescale), std::int64_t(b.timescale));
        timescale = lcm > kMaxMediaTimescale ? kMaxMediaTimescale : lcm;
    }

    bool rounded = ((a.flags | b.flags) & MediaTime::kHasBeenRounded) != 0;
    for (;;) {
        bool inexact = false;
        Wide value = divideRounded(numerator * timescale, denominator, inexact);
        if (fitsInt64(value)) {
            rounded = rounded || inexact;
            std::uint32_t flags = MediaTime::kValid | (rounded ? MediaTime::kHasBeenRounded : 0);
            return MediaTime{std::int64_t(value), std::int32_t(timescale), flags, epoch};
        }
        if (timescale == 1) {
            return numerator < 0 ? negativeInfinityMediaTime() : positiveInfinityMediaTime();
        }
        timescale /= 2;
    }
}

double seconds(const MediaTime& time) {
    if (isNumeric(time)) {
        if (time.timescale < 1) return std::numeric_limits<double>::quiet_NaN();
        return double(time.value) / double(time.timescale);
    }
    if (isValid(time) && isPositiveInfinity(time)) return std::numeric_limits<double>::infinity();
    if (isValid(time) && isNegativeInfinity(time)) return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace tovik
