#pragma once
#include <array>
#include <cstdint>

namespace tovik {

// Steady capture instants for a stream of sample blocks. Two kinds of evidence place
// them, both noisy:
// - the server's figure (now − stream latency): badly wrong right after the stream
//   starts, and on a monitor no better than "now", which for a long block is too late;
// - the read moments: no sample of a block was captured after the block was read, but
//   blocks reach us late by a varying delay (up to about a record fragment).
// Counting samples from one anchor gives exactly spaced instants; the evidence only
// places the anchor:
// - at the first block, and after any disruption: a hole, an overflow, or a figure that
//   stays too far from the count for a while (a single stray figure is noise);
// - once more after each warm-up (a second of audio from an anchor): at the mean of what
//   the figures of its second half imply, but no later than its tightest read bound;
// - in between it is nudged a little per block toward the figure, held at or below the
//   tightest read bound of the last `boundSeconds` of audio, so a device clock that runs
//   slightly fast or slow is followed without jumps while the anchor stays clear of
//   blocks that arrive early;
// - a block that arrives earlier still moves the anchor back by just the excess.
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
        // How far after a block's read the `nowNanos` given for it lies (a bound loosened
        // against the figures' jitter): the warm-up's anchor and the nudges' target are
        // held at or before the reads themselves, as the samples were.
        double readLeadNanos = 0;
        // Whether the warm-up moves the anchor to what its figures imply; if not, it only
        // holds it at or before the reads (for figures no better later than at first).
        bool warmUpToFigures = true;
    };

    explicit SampleClock(double rate) : SampleClock(rate, Tuning{}) {}
    SampleClock(double rate, Tuning tuning);

    // The capture instant of the first sample of the next block of `frames` frames,
    // given the server's figure for it and the time the block was read. No sample of the
    // block is placed later than `nowNanos`: a block is captured before it is read.
    std::int64_t place(std::uint64_t frames, std::int64_t measuredNanos, std::int64_t nowNanos);

    // Samples were lost or the stream was interrupted: the next block re-anchors.
    void disrupt() { anchored_ = false; }

    // No sample is placed before `nanos` from now on: the end of what an earlier stream
    // delivered, so instants never step back when capture moves to another stream.
    void notBefore(std::int64_t nanos) { floorNanos_ = static_cast<double>(nanos); }

    // Anchor placements since creation after the first one, warm-ups included (for
    // diagnostics).
    std::uint64_t reanchors() const { return reanchors_; }

  private:
    // Read bounds are kept per second of audio for this many seconds.
    static constexpr std::size_t boundSeconds = 8;

    void anchorAt(std::int64_t nanos);
    double offsetNanos() const;  // of the next block's first sample from the anchor
    double counted() const;      // that sample's instant by the count
    void noteBound(double latestAnchor);
    double windowBound() const;

    double rate_;
    Tuning tuning_;
    bool anchored_ = false;
    bool warmingUp_ = false;
    bool firstAnchor_ = true;
    double anchorNanos_ = 0;
    double floorNanos_;
    std::uint64_t framesSinceAnchor_ = 0;
    std::uint64_t framesAstray_ = 0;
    std::uint64_t reanchors_ = 0;
    // Over the current warm-up: the sum and count of the anchors its second half's
    // figures imply (as offsets from warmUpBase_, the anchor it started with).
    double warmUpBase_ = 0;
    double warmUpImpliedSum_ = 0;
    std::uint64_t warmUpImplied_ = 0;
    // Per second of audio since the anchor (slot = second % boundSeconds): the latest
    // anchor that keeps every block of that second at or before its read.
    std::array<double, boundSeconds> bounds_{};
    std::array<std::uint64_t, boundSeconds> boundSecond_{};
};

}  // namespace tovik
