#include "tools/record/echo/reference_ring.h"

#include <gtest/gtest.h>

#include "tools/record/echo/sample_clock.h"

namespace tovik::record::echo {
namespace {

std::vector<float> read(const ReferenceRing& ring, std::int64_t position, std::size_t count) {
    std::vector<float> out(count, -1.0f);
    ring.read(position, out);
    return out;
}

TEST(ReferenceRingTest, ReadsWhatWasWrittenAndSilenceElsewhere) {
    ReferenceRing ring(8);
    EXPECT_EQ(read(ring, 0, 2), (std::vector<float>{0, 0}));  // nothing written yet
    ring.write(100, std::vector<float>{1, 2, 3});
    EXPECT_EQ(read(ring, 99, 5), (std::vector<float>{0, 1, 2, 3, 0}));
    // A jump forward: the gap is silence, and what no longer fits is forgotten.
    ring.write(106, std::vector<float>{7, 8});
    EXPECT_EQ(read(ring, 100, 8), (std::vector<float>{1, 2, 3, 0, 0, 0, 7, 8}));
    EXPECT_EQ(read(ring, 99, 1), (std::vector<float>{0}));
    // An overlap overwrites; a write older than the ring holds is ignored.
    ring.write(107, std::vector<float>{9, 10});
    ring.write(90, std::vector<float>{5});
    EXPECT_EQ(read(ring, 105, 5), (std::vector<float>{0, 7, 9, 10, 0}));
    EXPECT_EQ(read(ring, 90, 1), (std::vector<float>{0}));
    // A jump further than the ring: only the new samples remain.
    ring.write(1000, std::vector<float>{4});
    EXPECT_EQ(read(ring, 107, 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(read(ring, 999, 3), (std::vector<float>{0, 4, 0}));
    EXPECT_EQ(ring.end(), 1001);
}

TEST(SampleClockTest, JitteryStampsFollowBackToBackAndAGapPlacesTheFrameAtItsTime) {
    SampleClock clock;
    EXPECT_EQ(clock.place(1000, 960), 48'000);
    // Millisecond rounding and jitter within 5 ms keep the frames back to back.
    EXPECT_EQ(clock.place(1021, 960), 48'960);
    EXPECT_EQ(clock.place(1036, 960), 49'920);
    // 30 ms late: a gap; 10 ms early: an overlap. Both go where their times say.
    EXPECT_EQ(clock.place(1090, 960), 52'320);
    EXPECT_EQ(clock.place(1100, 960), 52'800);
}

}  // namespace
}  // namespace tovik::record::echo
