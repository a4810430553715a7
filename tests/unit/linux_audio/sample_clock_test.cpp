#include "backends/linux/audio/sample_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tovik {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint64_t kBlock = 480;  // 10 ms
constexpr double kBlockNanos = kBlock * 1e9 / kRate;

// Feeds `blocks` blocks whose first samples were truly captured at start + k·block
// (scaled by `deviceSpeed`: > 1 is a device clock that runs fast), read `delay` after
// their last sample, with the server's figure off by error(k). Returns the instants.
template <typename Error>
std::vector<std::int64_t> run(SampleClock& clock, int blocks, Error error, double deviceSpeed = 1.0,
                              double start = 1e12, double delay = 5e6) {
    std::vector<std::int64_t> instants;
    for (int k = 0; k < blocks; ++k) {
        const double truth = start + k * kBlockNanos / deviceSpeed;
        const double now = truth + kBlockNanos / deviceSpeed + delay;
        instants.push_back(clock.place(kBlock, static_cast<std::int64_t>(truth + error(k)),
                                       static_cast<std::int64_t>(now)));
    }
    return instants;
}

TEST(SampleClock, ExactFiguresGiveExactlySpacedInstants) {
    SampleClock clock(kRate);
    const auto instants = run(clock, 300, [](int) { return 0.0; });
    for (int k = 0; k < 300; ++k) {
        EXPECT_NEAR(static_cast<double>(instants[k]), 1e12 + k * kBlockNanos, 1.0) << k;
    }
    EXPECT_EQ(clock.reanchors(), 1u);  // the one after the warm-up
}

TEST(SampleClock, WrongStartIsCorrectedAsSoonAsTheFigureIsRight) {
    // The server's figure is 300 ms early during the first 0.6 s, then right.
    SampleClock clock(kRate);
    const auto instants = run(clock, 300, [](int k) { return k < 60 ? -300e6 : 0.0; });
    for (int k = 1; k < 300; ++k) {
        if (k == 60) continue;  // the one jump, forward
        EXPECT_NEAR(static_cast<double>(instants[k] - instants[k - 1]), kBlockNanos,
                    0.01 * kBlockNanos) << k;
    }
    for (int k = 60; k < 300; ++k) {
        EXPECT_NEAR(static_cast<double>(instants[k]), 1e12 + k * kBlockNanos, 0.1e6) << k;
    }
}

TEST(SampleClock, JitteryFiguresGiveSteadySpacingNearTheTruth) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-20e6, 20e6);
    SampleClock clock(kRate);
    const auto instants = run(clock, 3000, [&](int) { return jitter(random); });
    for (int k = 101; k < 3000; ++k) {
        const double spacing = static_cast<double>(instants[k] - instants[k - 1]);
        EXPECT_NEAR(spacing, kBlockNanos, 0.01 * kBlockNanos) << k;
        EXPECT_NEAR(static_cast<double>(instants[k]), 1e12 + k * kBlockNanos, 15e6) << k;
    }
}

TEST(SampleClock, FollowsASlightlyFastDeviceWithoutJumps) {
    SampleClock clock(kRate);
    const double speed = 1.0002;  // 200 ppm: 12 ms per minute
    const auto instants = run(clock, 6000, [](int) { return 0.0; }, speed);
    EXPECT_EQ(clock.reanchors(), 1u);
    for (int k = 200; k < 6000; ++k) {
        EXPECT_NEAR(static_cast<double>(instants[k]), 1e12 + k * kBlockNanos / speed, 2e6) << k;
    }
}

TEST(SampleClock, ReanchorsAfterDisruptions) {
    struct Case {
        const char* name;
        double stallNanos;  // time that passes between block 150 and 151 without samples
        bool markDisrupted;
    };
    const Case cases[] = {
        {"a stall longer than the jump limit", 120e6, false},
        {"a hole or an overflow, however short", 3e6, true},
    };
    for (const Case& c : cases) {
        SampleClock clock(kRate);
        run(clock, 151, [](int) { return 0.0; });
        if (c.markDisrupted) clock.disrupt();
        const double truth = 1e12 + 151 * kBlockNanos + c.stallNanos;
        const auto instant = clock.place(kBlock, static_cast<std::int64_t>(truth),
                                         static_cast<std::int64_t>(truth + 2 * kBlockNanos));
        EXPECT_NEAR(static_cast<double>(instant), truth, 1.0) << c.name;
        EXPECT_EQ(clock.reanchors(), 2u) << c.name;
    }
}

TEST(SampleClock, NeverPlacesABlockAfterItWasRead) {
    // The server claims the block was captured later than it could have been.
    SampleClock clock(kRate);
    const std::int64_t now = 5'000'000'000;
    const auto first = clock.place(kBlock, now + 50'000'000, now);
    EXPECT_LE(first, now - static_cast<std::int64_t>(kBlockNanos));
    // A count that has run ahead of the reads is pulled back too.
    const auto second = clock.place(kBlock, now - 20'000'000, now + 1'000'000);
    EXPECT_LE(second, now + 1'000'000 - static_cast<std::int64_t>(kBlockNanos));
}

}  // namespace
}  // namespace tovik
