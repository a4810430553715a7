#include "backends/linux/audio/sample_clock.h"

#include "backends/linux/audio/pulse_device_side.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(SampleClock, WrongStartIsCorrectedOnceTheRightFigureHolds) {
    // The server's figure is 300 ms early during the first 0.6 s, then right.
    SampleClock clock(kRate);
    const auto instants = run(clock, 300, [](int k) { return k < 60 ? -300e6 : 0.0; });
    // One jump forward, 0.1 s of audio after the figure became right; steady otherwise.
    const int jump = 69;
    for (int k = 1; k < 300; ++k) {
        const double spacing = static_cast<double>(instants[k] - instants[k - 1]);
        if (k == jump) {
            EXPECT_NEAR(spacing, kBlockNanos + 300e6, 1e6);
        } else {
            EXPECT_NEAR(spacing, kBlockNanos, 0.01 * kBlockNanos) << k;
        }
    }
    for (int k = jump; k < 300; ++k) {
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
    const auto instants = run(
        clock, 6000, [](int) { return 0.0; }, speed);
    EXPECT_EQ(clock.reanchors(), 1u);
    for (int k = 200; k < 6000; ++k) {
        EXPECT_NEAR(static_cast<double>(instants[k]), 1e12 + k * kBlockNanos / speed, 2e6) << k;
    }
}

TEST(SampleClock, ReanchorsAfterDisruptionsButNotOnStrayFigures) {
    struct Case {
        const char* name;
        double stallNanos;   // time that passes after block 150 without samples
        bool markDisrupted;  // a hole or an overflow was seen
        double strayNanos;   // error of the figure of every 7th block after the stall
        int blocksToReanchor;
    };
    const Case cases[] = {
        {"a stall longer than the jump limit, once it persists", 120e6, false, 0, 10},
        {"a hole or an overflow, however short", 3e6, true, 0, 0},
        {"figures that stray now and then", 0, false, 300e6, -1},
    };
    for (const Case& c : cases) {
        SampleClock clock(kRate);
        run(clock, 151, [](int) { return 0.0; });
        if (c.markDisrupted) clock.disrupt();
        for (int k = 0; k < 30; ++k) {
            const double truth = 1e12 + (151 + k) * kBlockNanos + c.stallNanos;
            const double figure = truth + (k % 7 == 3 ? c.strayNanos : 0.0);
            const auto instant = clock.place(kBlock, static_cast<std::int64_t>(figure),
                                             static_cast<std::int64_t>(truth + 2 * kBlockNanos));
            if (c.blocksToReanchor >= 0 && k >= c.blocksToReanchor) {
                EXPECT_NEAR(static_cast<double>(instant), truth, 0.1e6) << c.name << " " << k;
            }
            if (c.blocksToReanchor < 0) {
                EXPECT_NEAR(static_cast<double>(instant), truth, 1e6) << c.name << " " << k;
            }
        }
        EXPECT_EQ(clock.reanchors(), c.blocksToReanchor >= 0 ? 2u : 1u) << c.name;
    }
}

TEST(SampleClock, NeverPlacesASampleAfterItsBlockWasRead) {
    // The server claims the block was captured after it was read.
    SampleClock clock(kRate);
    const std::int64_t now = 5'000'000'000;
    const auto lastSample = static_cast<std::int64_t>((kBlock - 1) * 1e9 / kRate);
    EXPECT_LE(clock.place(kBlock, now + 50'000'000, now), now - lastSample);
    // A count that has run past the read is pulled back at once.
    const std::int64_t soon = now + 1'000'000;
    EXPECT_LE(clock.place(kBlock, now - 20'000'000, soon), soon - lastSample);
}

TEST(SampleClock, MonitorBlocksReadAfterVaryingDelaysGetSteadyInstants) {
    // A monitor: the server's figure is no better than "now", and 40 ms blocks reach the
    // reader 0 to 15 ms after their last sample was rendered. The clock keeps below the
    // earliest reads, so later early blocks do not make it jump.
    constexpr std::uint64_t block = 1920;
    const double blockNanos = block * 1e9 / kRate;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> delay(0, 15e6);
    SampleClock clock(kRate);
    std::vector<double> instants;
    for (int k = 0; k < 1500; ++k) {  // one minute
        const double truth = 1e12 + k * blockNanos;
        const double now = truth + blockNanos + delay(random);
        const auto instant = clock.place(block, static_cast<std::int64_t>(now),
                                         static_cast<std::int64_t>(now));
        EXPECT_LE(instant + (block - 1) * 1e9 / kRate, now + 1) << k;
        instants.push_back(static_cast<double>(instant));
    }
    for (std::size_t k = 26; k < instants.size(); ++k) {  // after the warm-up
        EXPECT_NEAR(instants[k] - instants[k - 1], blockNanos, 1e6) << k;
        EXPECT_NEAR(instants[k], 1e12 + static_cast<double>(k) * blockNanos, 3e6) << k;
    }
}

TEST(SampleClock, NotBeforeKeepsANewStreamAfterTheEndOfTheOldOne) {
    // A stream that follows another: its server figure (and even its read) claims its
    // first samples were captured before the old stream's last. They are placed after.
    constexpr std::int64_t oldEnd = 10'000'000'000;
    SampleClock clock(kRate);
    clock.notBefore(oldEnd);
    std::int64_t previous = 0;
    for (int k = 0; k < 100; ++k) {
        const std::int64_t now = oldEnd - 30'000'000 + k * 20'000'000;
        const std::int64_t instant = clock.place(kBlock, now - 40'000'000, now);
        EXPECT_GE(instant, oldEnd) << k;
        EXPECT_GE(instant, previous) << k;
        previous = instant;
    }
}

TEST(SampleClock, PlayInstantsOfAMonitorAfterStaleStartUpFigures) {
    // A monitor hands over what the sink rendered 10 ms before playing it, so each block is
    // read before its samples play; the read bound is only a wide guard (the backend
    // passes the read + 500 ms). For the first 0.5 s the figures come from timing taken
    // before the stream ran (150 ms early); then a fresh figure arrives and the backend
    // re-anchors on it. From there every instant is the play instant and the spacing exact.
    SampleClock clock(kRate);
    const double start = 1e12;
    const int staleBlocks = 50;  // 0.5 s of 10 ms blocks
    std::int64_t previous = 0;
    for (int k = 0; k < 400; ++k) {
        const double played = start + k * kBlockNanos;
        const double read = played - 10e6 + kBlockNanos;  // the block's end, 10 ms early
        if (k == staleBlocks) clock.disrupt();
        const double figure = k < staleBlocks ? played - 150e6 : played;
        const std::int64_t instant = clock.place(kBlock, static_cast<std::int64_t>(figure),
                                                 static_cast<std::int64_t>(read + 500e6));
        if (k > staleBlocks) {
            EXPECT_NEAR(instant, played, 1e6) << k;
            EXPECT_NEAR(instant - previous, kBlockNanos, 1e3) << k;
        }
        previous = instant;
    }
}


// A microphone as the backend reads it: 40 ms blocks on the count, read 2 to 12 ms after
// their last sample, passed with the read bound's lead; its account drifts later by
// `driftPerSecond` from a first figure `firstError` off. Returns the instants' offsets from
// the truth, and the excess of any sample placed after its real read (0 when none was).
struct MicrophoneRun {
    std::vector<double> offsets;
    double worstLateness = 0;
};

MicrophoneRun runMicrophone(double firstError, double driftPerSecond) {
    const PulseDeviceSide& side = pulseInputSide();
    SampleClock clock(kRate, side.clockTuning());
    constexpr std::uint64_t block = 1920;
    const double blockNanos = block * 1e9 / kRate;
    const double lastSample = (block - 1) * 1e9 / kRate;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> delay(2e6, 12e6);
    MicrophoneRun result;
    for (int k = 0; k < 350; ++k) {  // 14 s
        const double truth = 1e12 + k * blockNanos;
        const double read = truth + lastSample + delay(random);
        const double figure = truth + firstError + driftPerSecond * k * blockNanos / 1e9;
        const auto instant = static_cast<double>(
            clock.place(block, static_cast<std::int64_t>(figure),
                        static_cast<std::int64_t>(read) + side.maxLeadNanos()));
        result.offsets.push_back(instant - truth);
        result.worstLateness = std::max(result.worstLateness, instant + lastSample - read);
    }
    return result;
}

TEST(SampleClock, MicrophoneStaysOnTheCountWhileItsAccountDrifts) {
    // The account slides 2.5 ms a second against samples that come on the count (seen on
    // a source that loops another device): the instants stay within 3 ms of the truth
    // for 14 s, 40 ms apart, with no step at the warm-up.
    const MicrophoneRun run = runMicrophone(0.0, 2.5e6);
    for (std::size_t k = 1; k < run.offsets.size(); ++k) {
        EXPECT_NEAR(run.offsets[k], 0.0, 3e6) << k;
        EXPECT_NEAR(run.offsets[k], run.offsets[k - 1], 0.1e6) << k;
    }
}

TEST(SampleClock, MicrophoneLateFirstFigureIsPulledBackToTheReadsByTheWarmUp) {
    // A first figure 10 ms late puts samples up to 8 ms after their reads; the warm-up
    // holds the anchor at the earliest reads (2 ms after the last sample at best, a few
    // tenths more among one second's draws): from there no sample is placed after its
    // read, and the instants stay put.
    const MicrophoneRun run = runMicrophone(10e6, 0.0);
    EXPECT_GT(run.offsets[0], 9e6);
    for (std::size_t k = 26; k < run.offsets.size(); ++k) {
        EXPECT_LE(run.offsets[k], 2.5e6) << k;
        EXPECT_GE(run.offsets[k], 0.0) << k;
        EXPECT_NEAR(run.offsets[k], run.offsets[k - 1], 0.1e6) << k;
    }
    EXPECT_LE(run.worstLateness, 8.1e6);
}

}  // namespace
}  // namespace tovik
