#include "core/capture/capture_timeline.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "backends/fake/audio/fake_audio_hardware.h"
#include "backends/fake/audio/fake_clocks.h"
#include "core/capture/capture_time.h"

namespace tovik {
namespace {

constexpr double rate = 48000.0;

CaptureTimeline withFedAnchors(const std::vector<CaptureAnchor>& anchors) {
    // One block from fed 0 whose inner anchors land at the given fed indices.
    CaptureTimeline timeline;
    std::vector<CaptureAnchor> ring = anchors;
    timeline.addBlock(0, 1'000'000, 0, rate, ring);
    return timeline;
}

TEST(CaptureTimeline, EmptyTimelineUsesFallbackRounded) {
    CaptureTimeline timeline;
    EXPECT_EQ(timeline.frameTimeMs(0.0, rate, 1234.5), 1235);
    // The fallback became the floor for later frames.
    EXPECT_EQ(timeline.frameTimeMs(960.0, rate, 1000.0), 1235);
}

TEST(CaptureTimeline, ExtrapolatesFromLatestAnchorAtOrBefore) {
    struct Query {
        double fedIndex;
        std::int64_t ms;
    };
    struct Case {
        std::vector<CaptureAnchor> anchors;
        std::vector<Query> queries;
    };
    const std::vector<Case> cases = {
        {{{0, 1000.0}}, {{240, 1005}, {480, 1010}, {960, 1020}}},
        // 1500 uses the anchor at 1000; exactly 2000 uses the anchor at 2000.
        {{{0, 0.0}, {1000, 5000.0}, {2000, 9000.0}}, {{1500, 5010}, {2000, 9000}}},
        // Backwards from the first anchor.
        {{{960, 2000.0}}, {{480, 1990}}},
        // A result below an earlier one gives the earlier maximum.
        {{{0, 1000.0}, {960, 1003.0}}, {{480, 1010}, {960, 1010}, {1440, 1013}}},
        // Halves round away from zero.
        {{{0, 1000.5}}, {{0, 1001}}},
        {{{0, 1000.49}}, {{0, 1000}}},
    };
    for (const Case& c : cases) {
        CaptureTimeline timeline = withFedAnchors(c.anchors);
        for (const Query& q : c.queries) {
            EXPECT_EQ(timeline.frameTimeMs(q.fedIndex, rate, -1.0), q.ms) << q.fedIndex;
        }
    }
}

TEST(CaptureTimeline, DropsAnchorsBehindTheCurrentFrame) {
    CaptureTimeline timeline = withFedAnchors({{0, 0.0}, {1000, 5000.0}, {2000, 9000.0}});
    (void)timeline.frameTimeMs(1500, rate, 0.0);
    EXPECT_EQ(timeline.anchors(), (std::vector<CaptureAnchor>{{1000, 5000.0}, {2000, 9000.0}}));
}

TEST(CaptureTimeline, EmptyBlockOnlyRemembersLastPendingAnchor) {
    CaptureTimeline timeline;
    const std::vector<CaptureAnchor> pending = {{10, 1.0}, {20, 2.0}};
    timeline.addBlock(30, 0, 0, rate, pending);
    EXPECT_TRUE(timeline.anchors().empty());
    EXPECT_EQ(timeline.lastRingAnchor(), (CaptureAnchor{20, 2.0}));
}

TEST(CaptureTimeline, BridgesRingGapFromLastAnchor) {
    CaptureTimeline timeline;
    const std::vector<CaptureAnchor> first = {{1000, 500.0}};
    timeline.addBlock(1000, 1, 0, rate, first);
    timeline.addBlock(49000, 960, 1200, rate, {});
    EXPECT_EQ(timeline.anchors().back(), (CaptureAnchor{1200, 1500.0}));
}

TEST(CaptureTimeline, AnchorAtBlockStartEntersOnceAndInnerAnchorsShift) {
    CaptureTimeline timeline;
    const std::vector<CaptureAnchor> pending = {{4990, 1.0}, {5000, 70.0}, {5100, 72.0},
                                                {5200, 99.0}};
    timeline.addBlock(5000, 200, 4000, rate, pending);  // 5200 lies just past the block
    EXPECT_EQ(timeline.anchors(), (std::vector<CaptureAnchor>{{4000, 70.0}, {4100, 72.0}}));
    EXPECT_EQ(timeline.lastRingAnchor(), (CaptureAnchor{5200, 99.0}));
}

TEST(CaptureTimeline, BlockWithoutAnyAnchorAddsNothing) {
    CaptureTimeline timeline;
    timeline.addBlock(0, 960, 0, rate, {});
    EXPECT_TRUE(timeline.anchors().empty());
}

TEST(CaptureWallClockMs, OffsetsByHostClockDifferenceWithoutWrapping) {
    const std::uint64_t n = 5'000'000'000;
    EXPECT_EQ(captureWallClockMs(n, n, 1000.0), 1000.0);
    EXPECT_EQ(captureWallClockMs(n + 2'500'000, n, 1000.0), 1002.5);
    EXPECT_EQ(captureWallClockMs(n - 1'000'000, n, 1000.0), 999.0);
    EXPECT_EQ(captureWallClockMs(0, std::numeric_limits<std::uint64_t>::max(), 0.0),
              -static_cast<double>(std::numeric_limits<std::uint64_t>::max()) / 1e6);
}

TEST(CaptureTimeMs, ConvertsValidHostTimesOnly) {
    FakeAudioHardware hardware;
    FakeClocks clocks;
    clocks.wallMs = 10'000.0;
    // Ticks of 125/3 ns, as on some Macs.
    hardware.nanosPerTickNumerator = 125;
    hardware.nanosPerTickDenominator = 3;
    hardware.hostNow = 3'000'000;  // 125 ms
    EXPECT_EQ(captureTimeMs({2'880'000, kAudioTimeStampHostTimeValid}, hardware, clocks),
              9'995.0);
    EXPECT_EQ(captureTimeMs({2'880'000, 1}, hardware, clocks), std::nullopt);
    EXPECT_EQ(captureTimeMs({0, kAudioTimeStampHostTimeValid | 1}, hardware, clocks),
              std::nullopt);
}

TEST(WallClockMs, TruncatesTowardZero) {
    FakeClocks clocks;
    clocks.wallMs = 1234.99;
    EXPECT_EQ(wallClockMs(clocks), 1234);
}

}  // namespace
}  // namespace tovik
