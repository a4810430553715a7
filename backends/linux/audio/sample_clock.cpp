#include "backends/linux/audio/sample_clock.h"

#include <algorithm>
#include <cmath>

namespace tovik {

SampleClock::SampleClock(double rate, Tuning tuning) : rate_(rate), tuning_(tuning) {}

void SampleClock::anchorAt(std::int64_t nanos) {
    if (!firstAnchor_) ++reanchors_;
    firstAnchor_ = false;
    anchored_ = true;
    anchorNanos_ = static_cast<double>(nanos);
    framesSinceAnchor_ = 0;
    framesAstray_ = 0;
}

std::int64_t SampleClock::place(std::uint64_t frames, std::int64_t measuredNanos,
                                std::int64_t nowNanos) {
    const double blockNanos = static_cast<double>(frames) * 1e9 / rate_;
    measuredNanos = std::min(measuredNanos, nowNanos);

    if (!anchored_) {
        anchorAt(measuredNanos);
    } else {
        const double counted = anchorNanos_ + static_cast<double>(framesSinceAnchor_) * 1e9 / rate_;
        const double error = static_cast<double>(measuredNanos) - counted;
        framesAstray_ = std::fabs(error) > tuning_.jumpNanos ? framesAstray_ + frames : 0;
        const bool warmUpDone =
            !warmedUp_ && static_cast<double>(framesSinceAnchor_) >= tuning_.warmUpSeconds * rate_;
        if (warmUpDone) warmedUp_ = true;
        const bool strayed = framesAstray_ > 0 &&
                             static_cast<double>(framesAstray_) >= tuning_.jumpHoldSeconds * rate_;
        if (warmUpDone || strayed || counted > static_cast<double>(nowNanos)) {
            anchorAt(measuredNanos);
        } else {
            const double bound = tuning_.maxNudgeShare * blockNanos;
            const double nudge = error * blockNanos / (tuning_.followSeconds * 1e9);
            anchorNanos_ += std::clamp(nudge, -bound, bound);
        }
    }

    const double instant = anchorNanos_ + static_cast<double>(framesSinceAnchor_) * 1e9 / rate_;
    framesSinceAnchor_ += frames;
    return static_cast<std::int64_t>(std::llround(instant));
}

}  // namespace tovik
