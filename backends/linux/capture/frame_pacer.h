#pragma once
#include <cstdint>

#include "seams/media_time.h"

namespace tovik {

// A stream's minimum frame interval in nanoseconds; 0 (no pacing) when it is not a
// positive valid time.
inline std::uint64_t frameIntervalNanos(const MediaTime& interval) {
    if ((interval.flags & MediaTime::kValid) == 0 || interval.timescale <= 0 || interval.value <= 0)
        return 0;
    return static_cast<std::uint64_t>(interval.value) * 1'000'000'000u /
           static_cast<std::uint64_t>(interval.timescale);
}

// Paces pictures on a grid of interval-long slots, at most one picture per slot: never
// more than one picture per interval on average, and a picture taken late in its slot
// (the capture thread woke late) does not push the following ones back. Consecutive
// pictures are at least half an interval apart. After an idle time, or a picture more
// than a slot late, the grid starts again at that picture.
class FramePacer {
  public:
    explicit FramePacer(std::uint64_t intervalNanos) : interval_(intervalNanos) {}

    // The earliest moment the next picture may be taken.
    std::uint64_t nextAllowed() const { return nextAllowed_; }
    bool mayTakeAt(std::uint64_t now) const { return now >= nextAllowed_; }

    // A picture was stamped at that moment (never before nextAllowed()).
    void taken(std::uint64_t stamp);
    // No picture could be taken now: the next try is one interval later.
    void postpone(std::uint64_t now) { nextAllowed_ = now + interval_; }

  private:
    std::uint64_t interval_;
    std::uint64_t nextAllowed_ = 0;
};

}  // namespace tovik
