#include "core/window/media_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace tovik {

bool operator==(const MediaTime& a, const MediaTime& b) {
    return a.value == b.value && a.timescale == b.timescale && a.flags == b.flags &&
           a.epoch == b.epoch;
}
void PrintTo(const MediaTime& t, std::ostream* os) {
    *os << t.value << "/" << t.timescale << " flags " << t.flags << " epoch " << t.epoch;
}

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kRounded = MediaTime::kValid | MediaTime::kHasBeenRounded;

MediaTime withFlags(MediaTime t, std::uint32_t flags) {
    t.flags = flags;
    return t;
}
MediaTime withEpoch(MediaTime t, std::int64_t epoch) {
    t.epoch = epoch;
    return t;
}

TEST(MediaTimeTest, SubtractFollowsThePlatformRules) {
    const MediaTime inf = positiveInfinityMediaTime();
    const MediaTime negInf = negativeInfinityMediaTime();
    const MediaTime indefinite = indefiniteMediaTime();
    const MediaTime invalid = invalidMediaTime();
    struct Case {
        const char* name;
        MediaTime a, b, expected;
    };
    const Case cases[] = {
        {"equal timescales are exact", MediaTime::make(1025, 10), MediaTime::make(1000, 10),
         MediaTime::make(25, 10)},
        {"different timescales meet at their lcm", MediaTime::make(1, 3), MediaTime::make(1, 2),
         MediaTime::make(-1, 6)},
        {"lcm above the maximum rounds", MediaTime::make(1, 3), MediaTime::make(0, 1'000'000'000),
         MediaTime{333'333'333, 1'000'000'000, kRounded, 0}},
        {"half rounds away from zero", MediaTime::make(1, 2'000'000'000), MediaTime::make(0, 3),
         MediaTime{1, 1'000'000'000, kRounded, 0}},
        {"negative half rounds away from zero", MediaTime::make(-1, 2'000'000'000),
         MediaTime::make(0, 3), MediaTime{-1, 1'000'000'000, kRounded, 0}},
        {"overflow halves the timescale", MediaTime::make(kMax, 2), MediaTime::make(-kMax, 2),
         MediaTime::make(kMax, 1)},
        {"overflow at timescale 1 is infinite", MediaTime::make(kMax, 1), MediaTime::make(-1, 1),
         inf},
        {"negative overflow is negative infinity", MediaTime::make(-kMax, 1), MediaTime::make(2, 1),
         negInf},
        {"a rounded operand marks the result", withFlags(MediaTime::make(3, 1), kRounded),
         MediaTime::make(1, 1), MediaTime{2, 1, kRounded, 0}},
        {"invalid operand", invalid, MediaTime::make(1, 1), invalid},
        {"invalid beats infinity", inf, invalid, invalid},
        {"+inf minus finite", inf, MediaTime::make(1, 1), inf},
        {"finite minus +inf", MediaTime::make(1, 1), inf, negInf},
        {"finite minus -inf", MediaTime::make(1, 1), negInf, inf},
        {"+inf minus +inf", inf, inf, invalid},
        {"-inf minus -inf", negInf, negInf, invalid},
        {"+inf minus -inf", inf, negInf, inf},
        {"-inf minus +inf", negInf, inf, negInf},
        {"infinity beats indefinite", indefinite, inf, negInf},
        {"indefinite operand", MediaTime::make(1, 1), indefinite, indefinite},
        {"same epoch gives a duration", withEpoch(MediaTime::make(5, 1), 3),
         withEpoch(MediaTime::make(2, 1), 3), MediaTime::make(3, 1)},
        {"a duration keeps the time's epoch", withEpoch(MediaTime::make(5, 1), 3),
         MediaTime::make(2, 1), withEpoch(MediaTime::make(3, 1), 3)},
        {"different non-zero epochs", withEpoch(MediaTime::make(5, 1), 3),
         withEpoch(MediaTime::make(2, 1), 4), invalid},
        {"a numeric time without a timescale", MediaTime::make(5, 0), MediaTime::make(2, 1),
         invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(subtract(c.a, c.b), c.expected);
    }
}

TEST(MediaTimeTest, NumericAndSeconds) {
    struct Case {
        const char* name;
        MediaTime time;
        bool numeric;
        double seconds;  // NaN: expect NaN
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"plain", MediaTime::make(5, 2), true, 2.5},
        {"negative", MediaTime::make(-19, 10000), true, -0.0019},
        {"rounded is still numeric", withFlags(MediaTime::make(1, 4), kRounded), true, 0.25},
        {"invalid", invalidMediaTime(), false, nan},
        {"+inf", positiveInfinityMediaTime(), false, inf},
        {"-inf", negativeInfinityMediaTime(), false, -inf},
        {"indefinite", indefiniteMediaTime(), false, nan},
        {"infinity flag without validity", MediaTime{0, 0, MediaTime::kPositiveInfinity, 0}, false,
         nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNumeric(c.time), c.numeric);
        if (std::isnan(c.seconds)) {
            EXPECT_TRUE(std::isnan(seconds(c.time)));
        } else {
            EXPECT_DOUBLE_EQ(seconds(c.time), c.seconds);
        }
    }
}

}  // namespace
}  // namespace tovik
