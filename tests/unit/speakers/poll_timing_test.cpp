#include "core/speakers/poll_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/speakers/read_failure_grace.h"

using namespace tovik;

TEST(ReadFailureGrace, TwoFailuresAreForgivenThenNoMore) {
    ReadFailureGrace grace;
    EXPECT_TRUE(grace.failed());
    EXPECT_TRUE(grace.failed());
    EXPECT_FALSE(grace.failed());
    EXPECT_FALSE(grace.failed());
    for (int i = 0; i < 100; ++i) grace.failed();  // the count is capped, not growing
    grace.succeeded();
    EXPECT_TRUE(grace.failed());
    EXPECT_TRUE(grace.failed());
    EXPECT_FALSE(grace.failed());
}

TEST(SearchDue, Table) {
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    struct Case {
        std::optional<int64_t> last;
        int64_t now;
        bool due;
    };
    const Case cases[] = {
        {std::nullopt, 0, true}, {10'000, 10'999, false}, {10'000, 11'000, true},
        {10'000, 9'000, true},  // the clock went back
        {10'000, 10'000, false},
        {min, max, true},  // the difference overflows
        {max, min, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(searchDue(c.last, c.now, 1000), c.due);
    }
}

TEST(PauseAfterPoll, StaysWithinOneInterval) {
    EXPECT_NEAR(pauseAfterPoll(0.5, 0.2), 0.3, 1e-12);
    EXPECT_EQ(pauseAfterPoll(0.5, 0.7), 0.0);
    EXPECT_EQ(pauseAfterPoll(0.5, -1.0), 0.5);
    EXPECT_EQ(pauseAfterPoll(0.5, std::nan("")), 0.0);
    EXPECT_EQ(pauseAfterPoll(1.0, 1.3), 0.0);
    EXPECT_NEAR(pauseAfterPoll(1.0, 0.2), 0.8, 1e-12);
}
