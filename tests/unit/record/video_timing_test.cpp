#include "tools/record/video_timing.h"

#include <gtest/gtest.h>

#include "tools/record/hold_one_back.h"

namespace tovik::record {
namespace {

constexpr std::int64_t origin = 1'700'000'000'000;

TEST(VideoTimingTest, PicturesFollowTheirSegmentsWallClockTime) {
    VideoTiming timing(origin);
    // The stream's own clock starts anywhere; the segment record says when its first
    // picture was shown.
    timing.beginSegment(origin + 400, 1000.0);
    EXPECT_EQ(timing.place(1000.0), 400);
    EXPECT_EQ(timing.place(1033.4), 433);
    EXPECT_EQ(timing.place(1066.6), 467);
    timing.beginSegment(origin + 2500, 3100.0);
    EXPECT_EQ(timing.place(3100.0), 2500);
    EXPECT_EQ(timing.reordered(), 0);
}

TEST(VideoTimingTest, PicturesStayInOrderAndNeverBeforeTheStart) {
    VideoTiming timing(origin);
    timing.beginSegment(origin - 50, 0.0);  // stamped before the recording began
    EXPECT_EQ(timing.place(0.0), 0);
    EXPECT_EQ(timing.place(20.0), 1);
    EXPECT_EQ(timing.place(60.0), 10);
    // A later segment whose stamp steps back a little keeps the order.
    timing.beginSegment(origin + 5, 100.0);
    EXPECT_EQ(timing.place(100.0), 11);
    EXPECT_EQ(timing.place(130.0), 35);
    EXPECT_EQ(timing.reordered(), 2);
    EXPECT_EQ(timing.lastPlaced(), 35);
}

TEST(RecordingEndTest, TheStopOrTheFurthestTrack) {
    EXPECT_EQ(recordingEnd(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(recordingEnd(6000, 5980.5, 6001.2), 6002);
    EXPECT_EQ(recordingEnd(6000, 5990.0, std::nullopt), 6000);
    EXPECT_EQ(recordingEnd(std::nullopt, 4000.0, 3000.0), 4000);
    EXPECT_EQ(recordingEnd(std::nullopt, std::nullopt, 3000.1), 3001);
}

TEST(HoldOneBackTest, EachItemLastsUntilTheNextAndTheLastUntilTheEnd) {
    HoldOneBack<std::string> hold;
    EXPECT_FALSE(hold.push("a", 0));
    auto a = hold.push("b", 40);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->item, "a");
    EXPECT_EQ(a->timeMs, 0);
    EXPECT_EQ(a->durationMs, 40);
    // A long pause: the picture before it is held through it.
    auto b = hold.push("c", 9040);
    EXPECT_EQ(b->durationMs, 9000);
    EXPECT_EQ(hold.heldTime(), 9040);
    auto c = hold.release(12000);
    EXPECT_EQ(c->item, "c");
    EXPECT_EQ(c->durationMs, 2960);
    EXPECT_FALSE(hold.release(13000));
    // An end at (or before) the last picture still gives it a duration.
    hold.push("d", 500);
    EXPECT_EQ(hold.release(500)->durationMs, 1);
}

}  // namespace
}  // namespace tovik::record
