#include "backends/linux/audio/sample_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovik {

namespace {
constexpr double unbounded = std::numeric_limits<double>::infinity();
constexpr std::uint64_t noSecond = std::numeric_limits<std::uint64_t>::max();
}  // namespace

SampleClock::SampleClock(double rate, Tuning tuning)
    : rate_(rate), tuning_(tuning), floorNanos_(-unbounded) {}

double SampleClock::offsetNanos() const {
    return static_cast<double>(framesSinceAnchor_) * 1e9 / rate_;
}

double SampleClock::counted() const { return anchorNanos_ + offsetNanos(); }

void SampleClock::anchorAt(std::int64_t nanos) {
    if (!firstAnchor_) ++reanchors_;
    firstAnchor_ = false;
    anchored_ = true;
    anchorNanos_ = static_cast<double>(nanos);
    framesSinceAnchor_ = 0;
    framesAstray_ = 0;
    warmingUp_ = true;
    warmUpBase_ = anchorNanos_;
    warmUpImpliedSum_ = 0;
    warmUpImplied_ = 0;
    bounds_.fill(unbounded);
    boundSecond_.fill(noSecond);
}

void SampleClock::noteBound(double latestAnchor) {
    const auto second = static_cast<std::uint64_t>(static_cast<double>(framesSinceAnchor_) / rate_);
    const std::size_t slot = second % boundSeconds;
    if (boundSecond_[slot] != second) {
        boundSecond_[slot] = second;
        bounds_[slot] = unbounded;
    }
    bounds_[slot] = std::min(bounds_[slot], latestAnchor);
}

double SampleClock::windowBound() const {
    return *std::min_element(bounds_.begin(), bounds_.end());
}

std::int64_t SampleClock::place(std::uint64_t frames, std::int64_t measuredNanos,
                                std::int64_t nowNanos) {
    const double blockNanos = static_cast<double>(frames) * 1e9 / rate_;
    const double lastSample = frames > 0 ? static_cast<double>(frames - 1) * 1e9 / rate_ : 0.0;
    const double now = static_cast<double>(nowNanos);
    // A figure that puts the block's end after its read is too late by the excess.
    measuredNanos = std::min(measuredNanos, static_cast<std::int64_t>(now - lastSample));

    if (!anchored_) {
        anchorAt(measuredNanos);
    } else {
        const double implied = static_cast<double>(measuredNanos) - offsetNanos();
        const double error = implied - anchorNanos_;
        framesAstray_ = std::fabs(error) > tuning_.jumpNanos ? framesAstray_ + frames : 0;
        const bool strayed = framesAstray_ > 0 &&
                             static_cast<double>(framesAstray_) >= tuning_.jumpHoldSeconds * rate_;
        const auto since = static_cast<double>(framesSinceAnchor_);
        const double warmUpFrames = tuning_.warmUpSeconds * rate_;
        if (strayed) {
            anchorAt(measuredNanos);
        } else if (warmingUp_ && since >= warmUpFrames) {
            warmingUp_ = false;
            ++reanchors_;
            const double mean = warmUpImplied_ > 0 && tuning_.warmUpToFigures
                                    ? warmUpBase_ + warmUpImpliedSum_ /
                                                        static_cast<double>(warmUpImplied_)
                                    : anchorNanos_;
            anchorNanos_ = std::min(mean, windowBound() - tuning_.readLeadNanos);
        } else {
            if (warmingUp_ && since >= warmUpFrames / 2) {
                warmUpImpliedSum_ += implied - warmUpBase_;
                ++warmUpImplied_;
            }
            const double target = std::min(implied, windowBound() - tuning_.readLeadNanos);
            const double bound = tuning_.maxNudgeShare * blockNanos;
            const double nudge = (target - anchorNanos_) * blockNanos / (tuning_.followSeconds * 1e9);
            anchorNanos_ += std::clamp(nudge, -bound, bound);
        }
    }

    // No sample of the block after its read: an early block pulls the anchor back.
    const double latest = now - lastSample - offsetNanos();
    anchorNanos_ = std::min(anchorNanos_, latest);
    noteBound(latest);
    // Never before what an earlier stream delivered (this wins over the read bound: the
    // two disagree only by estimation error, and instants must not step back).
    anchorNanos_ = std::max(anchorNanos_, floorNanos_);

    const double instant = counted();
    framesSinceAnchor_ += frames;
    return static_cast<std::int64_t>(std::llround(instant));
}

}  // namespace tovik
