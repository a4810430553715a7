#include "tools/record/audio_placement.h"

#include <algorithm>

namespace tovik::record {

std::int64_t AudioPlacement::targetFor(std::int64_t wallMs) const {
    return (wallMs - originMs_) * samplesPerMs - leadSamples_;
}

FramePlacement AudioPlacement::place(std::int64_t captureMs, std::size_t frameSamples) {
    const auto frame = static_cast<std::int64_t>(frameSamples);
    const std::int64_t drift = targetFor(captureMs) - placed_;
    FramePlacement placement;
    if (drift > toleranceSamples) {
        // Silence before the first frame is the start of the recording, not a gap.
        placement.silenceBefore = drift;
        if (framesPlaced_ > 0) ++counts_.gaps;
        counts_.silenceSamples += drift;
    } else if (drift < -toleranceSamples) {
        placement.skip = static_cast<std::size_t>(std::min(-drift, frame));
        ++counts_.overlaps;
        counts_.droppedSamples += static_cast<std::int64_t>(placement.skip);
    }
    const std::int64_t kept = frame - static_cast<std::int64_t>(placement.skip);
    if (placement.silenceBefore > 0) endsInSilence_ = true;
    if (kept > 0) {
        placement.afterSilence = endsInSilence_;
        endsInSilence_ = false;
    }
    placed_ += placement.silenceBefore + kept;
    ++framesPlaced_;
    return placement;
}

std::int64_t AudioPlacement::fillTo(std::int64_t wallMs) {
    const std::int64_t missing = targetFor(wallMs) - placed_;
    if (missing <= 0) return 0;
    placed_ += missing;
    endsInSilence_ = true;
    counts_.silenceSamples += missing;
    return missing;
}

double AudioPlacement::endMs() const {
    return static_cast<double>(originMs_) +
           static_cast<double>(leadSamples_ + placed_) / static_cast<double>(samplesPerMs);
}

}  // namespace tovik::record
