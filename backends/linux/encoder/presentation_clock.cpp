#include "backends/linux/encoder/presentation_clock.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace tovik::encoder {

bool isMeasurable(const MediaTime& time) {
    constexpr std::uint32_t notNumeric =
        MediaTime::kPositiveInfinity | MediaTime::kNegativeInfinity | MediaTime::kIndefinite;
    return (time.flags & MediaTime::kValid) != 0 && (time.flags & notNumeric) == 0 &&
           time.timescale > 0;
}

std::optional<std::int64_t> millisecondsFrom(const MediaTime& start, const MediaTime& time) {
    if (!isMeasurable(start) || !isMeasurable(time) || start.epoch != time.epoch) {
        return std::nullopt;
    }
    // In a shared timescale the difference is exact; otherwise both go to nanoseconds.
    std::int64_t scale = time.timescale;
    std::int64_t startValue = start.value;
    std::int64_t timeValue = time.value;
    if (start.timescale != time.timescale) {
        scale = 1'000'000'000;
        startValue = av_rescale_rnd(start.value, scale, start.timescale, AV_ROUND_NEAR_INF);
        timeValue = av_rescale_rnd(time.value, scale, time.timescale, AV_ROUND_NEAR_INF);
    }
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(timeValue, startValue, &difference) || difference < 0) {
        return std::nullopt;
    }
    return av_rescale_rnd(difference, 1000, scale, AV_ROUND_NEAR_INF);
}

}  // namespace tovik::encoder
