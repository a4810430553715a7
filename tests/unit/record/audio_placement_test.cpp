#include "tools/record/audio_placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovik::record {
namespace {

constexpr std::int64_t origin = 1'700'000'000'000;
constexpr std::size_t frame = 960;
constexpr std::int64_t priming = 1024;

TEST(AudioPlacementTest, TheFirstFrameLandsAtItsCaptureTimeAfterTheEncodersPriming) {
    AudioPlacement placement(origin, priming);
    // 150 ms after the start: the priming stands for the first 1024 samples of that.
    const FramePlacement first = placement.place(origin + 150, frame);
    EXPECT_EQ(first.silenceBefore, 150 * 48 - priming);
    EXPECT_EQ(first.skip, 0u);
    EXPECT_EQ(placement.counts().gaps, 0);  // the start is no gap
    EXPECT_DOUBLE_EQ(placement.endMs(), origin + 170.0);
}

TEST(AudioPlacementTest, FramesWithJitteryStampsFollowEachOtherWithoutCuts) {
    AudioPlacement placement(origin, 0);
    placement.place(origin, frame);
    // Millisecond rounding and a few ms of jitter either way stay within the tolerance.
    const std::int64_t stamps[] = {20, 41, 59, 80, 103, 118, 140, 164};
    for (const std::int64_t stamp : stamps) {
        const FramePlacement next = placement.place(origin + stamp, frame);
        EXPECT_EQ(next.silenceBefore, 0) << stamp;
        EXPECT_EQ(next.skip, 0u) << stamp;
    }
    EXPECT_EQ(placement.placedSamples(), 9 * 960);
}

TEST(AudioPlacementTest, AGapBecomesSilenceOfItsLengthAndAnOverlapIsCutOff) {
    AudioPlacement placement(origin, 0);
    placement.place(origin, frame);  // ends at 20 ms
    const FramePlacement afterGap = placement.place(origin + 520, frame);
    EXPECT_EQ(afterGap.silenceBefore, 500 * 48);
    EXPECT_DOUBLE_EQ(placement.endMs(), origin + 540.0);

    const FramePlacement overlapping = placement.place(origin + 530, frame);  // 10 ms early
    EXPECT_EQ(overlapping.silenceBefore, 0);
    EXPECT_EQ(overlapping.skip, 480u);
    EXPECT_DOUBLE_EQ(placement.endMs(), origin + 550.0);

    const FramePlacement whollyOld = placement.place(origin + 100, frame);
    EXPECT_EQ(whollyOld.skip, frame);
    EXPECT_DOUBLE_EQ(placement.endMs(), origin + 550.0);

    const PlacementCounts counts = placement.counts();
    EXPECT_EQ(counts.gaps, 1);
    EXPECT_EQ(counts.silenceSamples, 500 * 48);
    EXPECT_EQ(counts.overlaps, 2);
    EXPECT_EQ(counts.droppedSamples, 480 + 960);
}

// Sound that follows silence on the timeline is faded in: the first frame's, a frame's after
// a gap or after the silence filled in, never one that follows sound (overlapping or not).
TEST(AudioPlacementTest, TellsWhichFramesFollowSilence) {
    AudioPlacement placement(origin, priming);
    struct Step {
        std::int64_t stampMs;  // 0: fill up to 1 s past the end instead
        bool afterSilence;
    };
    const Step steps[] = {
        {origin + 10, true},     // the first, even with its leading samples cut off
        {origin + 30, false},    // back to back
        {origin + 44, false},    // 6 ms early: cut, but it follows sound
        {origin + 10, false},    // wholly old: nothing of it is placed
        {origin + 500, true},    // after a gap
        {origin + 520, false},
        {0, false},
        {origin + 1540, true},   // after the filled-in silence
    };
    for (const Step& step : steps) {
        if (step.stampMs == 0) {
            ASSERT_GT(placement.fillTo(static_cast<std::int64_t>(placement.endMs()) + 1000), 0);
            continue;
        }
        EXPECT_EQ(placement.place(step.stampMs, frame).afterSilence, step.afterSilence)
            << step.stampMs - origin;
    }
}

TEST(AudioPlacementTest, FillToBringsTheTimelineUpToAnInstantOnce) {
    AudioPlacement placement(origin, priming);
    placement.place(origin + 100, frame);
    const std::int64_t end = static_cast<std::int64_t>(placement.endMs());
    EXPECT_EQ(placement.fillTo(end + 1000), 48'000);
    EXPECT_EQ(placement.fillTo(end + 1000), 0);
    EXPECT_EQ(placement.fillTo(end), 0);
    EXPECT_DOUBLE_EQ(placement.endMs(), end + 1000.0);
}

// A sound card whose clock runs 100 ppm fast against the system clock for an hour: the
// tap's capture times follow the system clock, so its frames come 0.36 s "too many". The
// placed sound never strays from the capture times by more than the tolerance.
TEST(AudioPlacementTest, NothingDriftsOverAnHour) {
    for (const double ppm : {100.0, -100.0}) {
        AudioPlacement placement(origin, priming);
        double worst = 0.0;
        const std::int64_t frames = 3600 * 50;
        for (std::int64_t i = 0; i < frames; ++i) {
            const double exact = 1000.0 + static_cast<double>(i) * 20.0 / (1.0 + ppm * 1e-6);
            const auto stamp = origin + static_cast<std::int64_t>(std::floor(exact));
            const FramePlacement at = placement.place(stamp, frame);
            const double placedStart = placement.endMs() - (frame - at.skip) / 48.0;
            const double stampOfFirstPlaced = static_cast<double>(stamp) + at.skip / 48.0;
            if (at.skip < frame)
                worst = std::max(worst, std::fabs(placedStart - stampOfFirstPlaced));
        }
        EXPECT_LE(worst, AudioPlacement::toleranceSamples / 48.0 + 1.0) << ppm;
        EXPECT_NEAR(placement.endMs(), origin + 1000.0 + frames * 20.0 / (1.0 + ppm * 1e-6), 6.0)
            << ppm;
    }
}

}  // namespace
}  // namespace tovik::record
