#include "core/window/encoder_pace.h"

#include <algorithm>

namespace tovik {

const char* effortName(EncoderEffort effort) {
    switch (effort) {
        case EncoderEffort::textFriendly:
            return "text-friendly";
        case EncoderEffort::cheapSearch:
            return "cheap-search";
        case EncoderEffort::twoCores:
            return "two-cores";
        case EncoderEffort::cheapSearchTwoCores:
            return "cheap-search-two-cores";
    }
    return "unknown";
}

std::optional<EffortChange> EncoderPace::wanted() const { return wanted_; }

std::optional<EncoderEffort> EncoderPace::below() const {
    switch (effort_) {
        case EncoderEffort::textFriendly:
            return EncoderEffort::cheapSearch;
        case EncoderEffort::cheapSearch:
            return cheapSearchHelped_ ? EncoderEffort::cheapSearchTwoCores
                                      : EncoderEffort::twoCores;
        case EncoderEffort::twoCores:
        case EncoderEffort::cheapSearchTwoCores:
            return std::nullopt;  // then pictures are dropped
    }
    return std::nullopt;
}

std::optional<EncoderEffort> EncoderPace::above() const {
    switch (effort_) {
        case EncoderEffort::textFriendly:
            return std::nullopt;
        case EncoderEffort::cheapSearch:
        case EncoderEffort::twoCores:
            return EncoderEffort::textFriendly;
        case EncoderEffort::cheapSearchTwoCores:
            return EncoderEffort::cheapSearch;
    }
    return std::nullopt;
}

void EncoderPace::encoded(std::int64_t ptsMs, std::int64_t busyNs) {
    if (windowStartMs_) {
        const bool full = ptsMs - *windowStartMs_ >= settings_.windowMs;
        const bool pressed =
            windowTurnedAway_ > 0 && windowPictures_ >= settings_.minWindowPictures;
        if (full || pressed) {
            judge(ptsMs);
            windowStartMs_.reset();
        }
    }
    if (!windowStartMs_) {
        windowStartMs_ = ptsMs;
        windowBusyNs_ = 0;
        windowPictures_ = 0;
        windowTurnedAway_ = 0;
    }
    windowBusyNs_ += std::max<std::int64_t>(0, busyNs);
    ++windowPictures_;
}

void EncoderPace::turnedAway(int count) { windowTurnedAway_ += std::max(0, count); }

void EncoderPace::applied(EncoderEffort effort, std::int64_t ptsMs) {
    if (effort < effort_) {
        lastStepUpMs_ = ptsMs;
        downSinceUp_ = false;
    }
    // Going from the text-friendly settings to the cheaper search puts it on trial.
    if (effort_ == EncoderEffort::textFriendly && effort == EncoderEffort::cheapSearch) {
        costBeforeTrial_ = lastCostNs_;
        trialJudged_ = false;
        cheapSearchHelped_ = true;
    } else if (effort != EncoderEffort::cheapSearch) {
        costBeforeTrial_.reset();
    }
    effort_ = effort;
    wanted_.reset();
    // What was measured at the old effort says nothing of the new one.
    windowStartMs_.reset();
    windowTurnedAway_ = 0;
    calmSinceMs_.reset();
}

void EncoderPace::judge(std::int64_t endMs) {
    const std::int64_t spanMs = std::max<std::int64_t>(1, endMs - *windowStartMs_);
    const double load = static_cast<double>(windowBusyNs_) / (static_cast<double>(spanMs) * 1e6);
    lastLoad_ = load;
    const double cost = static_cast<double>(windowBusyNs_) / std::max(1, windowPictures_);
    lastCostNs_ = cost;
    // The recording's first window holds the encoder's opening and the first key frame:
    // it tells nothing of the pace to come, and a step down taken on it would put the
    // cheaper search on trial against a load that does not return.
    if (!started_) {
        started_ = true;
        return;
    }

    // A step up that held for maxCalmMs was no flap: the next one needs the usual calm.
    if (lastStepUpMs_ && !downSinceUp_ && endMs - *lastStepUpMs_ >= settings_.maxCalmMs) {
        calmNeededMs_ = settings_.calmMs;
    }
    const bool overloaded =
        load >= settings_.overloaded ||
        (windowTurnedAway_ > 0 && load >= settings_.overloadedWhenTurnedAway);
    // The first window of the cheaper search tells whether it is cheaper on these
    // pictures. When it is not, the wide search goes on two cores at once: it was too
    // slow on one a moment ago.
    bool trialFailed = false;
    if (costBeforeTrial_ && !trialJudged_) {
        trialJudged_ = true;
        cheapSearchHelped_ = cost <= settings_.helped * *costBeforeTrial_;
        trialFailed = !cheapSearchHelped_;
    }
    if (overloaded || trialFailed) {
        calmSinceMs_.reset();
        const auto next = below();
        if (next && !(wanted_ && wanted_->now)) {
            if (lastStepUpMs_ && endMs - *lastStepUpMs_ < settings_.flapMs) {
                calmNeededMs_ = std::min(calmNeededMs_ * 2, settings_.maxCalmMs);
            }
            downSinceUp_ = true;
            wanted_ = EffortChange{*next, true};
        }
        return;
    }
    if (const auto next = above(); next && load < settings_.roomy) {
        if (!calmSinceMs_) {
            calmSinceMs_ = *windowStartMs_;
        }
        if (endMs - *calmSinceMs_ >= calmNeededMs_) {
            wanted_ = EffortChange{*next, false};
        }
        return;
    }
    calmSinceMs_.reset();
    if (wanted_ && !wanted_->now) {
        wanted_.reset();  // the room is gone before the step up took effect
    }
}

}  // namespace tovik
