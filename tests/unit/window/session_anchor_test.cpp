#include "core/window/session_anchor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "backends/fake/window/fake_clocks.h"
#include "core/window/media_time.h"

namespace tovik {
namespace {

using fake_window::FakeClocks;

constexpr std::int64_t kStart = 1'700'000'000'000;

TEST(SessionAnchorTest, ConvertsPresentationTimesAsTheWorkedExample) {
    FakeClocks clocks(1'700'000'000'000.9);  // now truncates to kStart
    SessionAnchor anchor(clocks);
    anchor.anchor(MediaTime::make(100, 1));
    clocks.setWallClockMs(1'800'000'000'000.0);  // later clock reads change nothing

    struct Case {
        const char* name;
        std::optional<MediaTime> time;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"102.5 s", MediaTime::make(1025, 10), 1'700'000'002'500},
        {"102.4999 s truncates", MediaTime::make(1'024'999, 10'000), 1'700'000'002'499},
        {"100.0004 s truncates to 0", MediaTime::make(1'000'004, 10'000), 1'700'000'000'000},
        {"99.75 s", MediaTime::make(9975, 100), 1'699'999'999'750},
        {"99.9981 s truncates toward zero", MediaTime::make(999'981, 10'000), 1'699'999'999'999},
        {"another timescale", MediaTime::make(102'500'000, 1'000'000), 1'700'000'002'500},
        {"the anchored time", MediaTime::make(100, 1), kStart},
        {"absent", std::nullopt, kStart},
        {"invalid", invalidMediaTime(), kStart},
        {"+inf", positiveInfinityMediaTime(), kStart},
        {"-inf", negativeInfinityMediaTime(), kStart},
        {"indefinite", indefiniteMediaTime(), kStart},
        {"a distance that overflows to infinity",
         MediaTime::make(-std::numeric_limits<std::int64_t>::max(), 1), kStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anchor.wallClockMs(c.time), c.expected);
    }
}

TEST(SessionAnchorTest, UnanchoredGivesNowAndOnlyTheFirstAnchorCounts) {
    FakeClocks clocks(1234.7);
    SessionAnchor anchor(clocks);
    EXPECT_EQ(anchor.wallClockMs(std::nullopt), 1234);
    EXPECT_EQ(anchor.wallClockMs(MediaTime::make(5, 1)), 1234);

    clocks.setWallClockMs(kStart);
    anchor.anchor(MediaTime::make(10, 1));
    clocks.setWallClockMs(kStart + 60'000);
    anchor.anchor(MediaTime::make(50, 1));
    EXPECT_EQ(anchor.wallClockMs(std::nullopt), kStart);
    EXPECT_EQ(anchor.wallClockMs(MediaTime::make(11, 1)), kStart + 1000);
}

TEST(SessionAnchorTest, TheAnchoredWallTimeIsThatOfTheCaptureInstant) {
    // A picture captured at 100 s on the monotonic clock reaches the sample path some time
    // later; the anchor takes that age off the wall clock it reads.
    struct Case {
        const char* name;
        std::uint64_t acceptedAtNanos;  // the monotonic clock when anchoring
        std::int64_t expected;          // anchored wall time
    };
    const Case cases[] = {
        {"accepted at once", 100'000'000'000, kStart},
        {"45 ms late", 100'045'000'000, kStart - 45},
        {"282.5 ms late (a busy machine), truncated", 100'282'500'000, kStart - 283},
        {"from the future: another clock", 99'000'000'000, kStart},
        {"older than 5 s: another clock", 106'000'000'000, kStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClocks clocks(static_cast<double>(kStart));
        clocks.setMonotonicNanos(c.acceptedAtNanos);
        SessionAnchor anchor(clocks);
        anchor.anchor(MediaTime::make(100'000, 1000));
        EXPECT_EQ(anchor.wallClockMs(MediaTime::make(100'000, 1000)), c.expected);
        EXPECT_EQ(anchor.wallClockMs(MediaTime::make(102'500, 1000)), c.expected + 2500);
    }
}

TEST(SessionAnchorTest, TruncatesMillisecondsTowardZeroAndSaturates) {
    const double big = 1e30;
    struct Case {
        double ms;
        std::int64_t expected;
    };
    const Case cases[] = {
        {1.9, 1},
        {-1.9, -1},
        {-0.4, 0},
        {big, std::numeric_limits<std::int64_t>::max()},
        {-big, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(truncatedMilliseconds(c.ms), c.expected);
    }
}

}  // namespace
}  // namespace tovik
