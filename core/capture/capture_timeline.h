#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/capture/capture_anchor.h"

namespace tovik {

// Maps positions in the numbering of samples fed to the rate converter ("fed index") to
// wall-clock times. Anchors arrive in the ring's numbering with every drained block; the
// timeline re-expresses them in fed numbering, bridging gaps where the ring lost audio,
// and hands out frame times that never go backwards. Main thread only.
class CaptureTimeline {
public:
    // Records the anchors of one drained block. `ringStart` and `fedStart` number the
    // block's first sample in both numberings; `pending` are the anchors drained with it
    // (ring numbering, in order). Also to be called for an empty block.
    void addBlock(std::int64_t ringStart, std::int64_t count, std::int64_t fedStart, double rate,
                  std::span<const CaptureAnchor> pending);

    // The wall-clock time, rounded to whole milliseconds, of fractional fed position
    // `fedIndex`, from the latest anchor at or before it (or extrapolated backwards from
    // the first); `fallbackMs` when no anchor is known. Never less than an earlier result.
    std::int64_t frameTimeMs(double fedIndex, double rate, double fallbackMs);

    const std::vector<CaptureAnchor>& anchors() const { return anchors_; }
    const std::optional<CaptureAnchor>& lastRingAnchor() const { return lastRingAnchor_; }

private:
    std::vector<CaptureAnchor> anchors_;  // fed numbering, non-decreasing index
    std::optional<CaptureAnchor> lastRingAnchor_;
    double lastMs_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tovik
