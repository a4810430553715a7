#include "core/capture/capture_timeline.h"

#include <cmath>

namespace tovik {

void CaptureTimeline::addBlock(std::int64_t ringStart, std::int64_t count, std::int64_t fedStart,
                               double rate, std::span<const CaptureAnchor> pending) {
    if (count > 0) {
        // The latest anchor at or before the block's first sample times that sample; an
        // anchor of samples the ring lost still carries the time across the gap.
        std::optional<CaptureAnchor> base = lastRingAnchor_;
        for (const CaptureAnchor& anchor : pending) {
            if (ringStart >= anchor.index) base = anchor;
        }
        if (base) {
            const double ms =
                static_cast<double>(ringStart - base->index) / rate * 1000.0 + base->ms;
            anchors_.push_back(CaptureAnchor{fedStart, ms});
        }
        for (const CaptureAnchor& anchor : pending) {
            if (anchor.index > ringStart && anchor.index < ringStart + count) {
                anchors_.push_back(CaptureAnchor{anchor.index - ringStart + fedStart, anchor.ms});
            }
        }
    }
    if (!pending.empty()) lastRingAnchor_ = pending.back();
}

std::int64_t CaptureTimeline::frameTimeMs(double fedIndex, double rate, double fallbackMs) {
    double t = fallbackMs;
    if (!anchors_.empty()) {
        std::size_t drop = 0;
        while (drop + 1 < anchors_.size() &&
               static_cast<double>(anchors_[drop + 1].index) <= fedIndex) {
            ++drop;
        }
        anchors_.erase(anchors_.begin(), anchors_.begin() + static_cast<std::ptrdiff_t>(drop));
        const CaptureAnchor& base = anchors_.front();
        t = (fedIndex - static_cast<double>(base.index)) / rate * 1000.0 + base.ms;
    }
    if (t <= lastMs_) t = lastMs_;
    lastMs_ = t;
    return static_cast<std::int64_t>(std::llround(t));
}

}  // namespace tovik
