#include "tools/record/video_timing.h"

#include <algorithm>
#include <cmath>

namespace tovik::record {

void VideoTiming::beginSegment(std::int64_t wallMs, double firstPtsMs) {
    offsetMs_ = static_cast<double>(wallMs) - firstPtsMs;
}

std::int64_t VideoTiming::place(double ptsMs) {
    std::int64_t time = std::llround(ptsMs + offsetMs_) - originMs_;
    time = std::max<std::int64_t>(time, 0);
    if (last_ && time <= *last_) {
        time = *last_ + 1;
        ++reordered_;
    }
    last_ = time;
    return time;
}

std::optional<std::int64_t> recordingEnd(std::optional<std::int64_t> stopMs,
                                         std::optional<double> audioEndMs,
                                         std::optional<double> videoEndMs) {
    std::optional<std::int64_t> end = stopMs;
    for (const std::optional<double>& trackEnd : {audioEndMs, videoEndMs}) {
        if (!trackEnd) continue;
        const auto reached = static_cast<std::int64_t>(std::ceil(*trackEnd));
        end = end ? std::max(*end, reached) : reached;
    }
    return end;
}

}  // namespace tovik::record
