#pragma once
#include <cstdint>

namespace tovik {

// Steady capture instants for a stream of sample blocks. The server's own figure
// (now − stream latency) is noisy: badly wrong right after the stream starts, and
// jittery on some servers. Counting samples from one anchor gives exactly spaced
// instants; the measured figure only places the anchor:
// - at the first block, again once after a warm-up, and after any disruption: a hole,
//   an overflow, a measured figure that stays too far from the count for a while (a
//   single stray figure is noise, not a disruption), or a count that has run past the
//   moment the block was read;
// - in between the anchor is nudged toward the measured figure a little per block, so
//   a device clock that runs slightly fast or slow is followed without jumps.
// Pure arithmetic: no clock is read here. Not thread-safe; one caller thread.
class SampleClock {
  public:
    struct Tuning {
        double warmUpSeconds = 1.0;
        // Measured figures further than this from the count, for at least `jumpHoldSeconds`
        // of audio, re-anchor.
        double jumpNanos = 50e6;
        double jumpHoldSeconds = 0.1;
        // Time constant of the nudge, and its bound as a share of each block's duration.
        double followSeconds = 2.0;
        double maxNudgeShare = 0.005;
    };

    explicit SampleClock(double rate) : SampleClock(rate, Tuning{}) {}
    SampleClock(double rate, Tuning tuning);

    // The capture instant of the first sample of the next block of `frames` frames,
    // given the server's figure for it and the time the block was read. The result is
    // never later than `nowNanos`: a block is captured before it is read.
    std::int64_t place(std::uint64_t frames, std::int64_t measuredNanos, std::int64_t nowNanos);

    // Samples were lost or the stream was interrupted: the next block re-anchors.
    void disrupt() { anchored_ = false; }

    // Re-anchors since creation, after the first anchor (for diagnostics).
    std::uint64_t reanchors() const { return reanchors_; }

  private:
    void anchorAt(std::int64_t nanos);

    double rate_;
    Tuning tuning_;
    bool anchored_ = false;
    bool warmedUp_ = false;
    bool firstAnchor_ = true;
    double anchorNanos_ = 0;
    std::uint64_t framesSinceAnchor_ = 0;
    std::uint64_t framesAstray_ = 0;
    std::uint64_t reanchors_ = 0;
};

}  // namespace tovik
