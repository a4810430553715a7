#include "core/window/encoder_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace tovik {
namespace {

// A writer around a fake encoder, simulated in picture time: pictures arrive every
// intervalUs into a queue of two (a full queue turns the picture away, as the capture path
// does), one worker encodes them in order, each taking what the fake encoder's cost says
// for the effort in force and the moment. Segments start every 2 s, or at once when the
// pace wants a step down; a change of effort is applied only at a segment start.
struct Simulation {
    std::int64_t intervalUs = 33'333;
    std::int64_t durationMs = 0;
    // Microseconds the fake encoder takes for a picture at atMs with effort.
    std::function<std::int64_t(EncoderEffort effort, std::int64_t atMs)> costUs;
    // The worker is held up (a reader that does not take segments) in [fromMs, toMs).
    std::int64_t stallFromMs = -1;
    std::int64_t stallToMs = -1;
};

struct Change {
    std::int64_t atMs;
    EncoderEffort effort;
    bool atRegularSegmentStart;
};

struct Outcome {
    std::vector<std::int64_t> droppedMs;  // arrival times of the pictures turned away
    std::vector<Change> changes;
    std::vector<std::int64_t> encodedMs;  // pictures encoded, in order
    std::vector<std::int64_t> keyMs;      // segment starts
    EncoderEffort finalEffort = kRichestEffort;
    std::size_t arrived = 0;

    int droppedBetween(std::int64_t fromMs, std::int64_t toMs) const {
        return static_cast<int>(std::count_if(droppedMs.begin(), droppedMs.end(), [&](auto t) {
            return t >= fromMs && t < toMs;
        }));
    }
    int changesTo(EncoderEffort effort) const {
        return static_cast<int>(std::count_if(changes.begin(), changes.end(),
                                              [&](const Change& c) { return c.effort == effort; }));
    }
};

Outcome run(const Simulation& sim, EncoderPaceSettings limits = {}) {
    EncoderPace pace(limits);
    Outcome outcome;
    std::deque<std::int64_t> queue;  // arrival times (us)
    std::int64_t workerFreeUs = 0;
    std::optional<std::int64_t> segmentStartMs;

    const auto encodeUntil = [&](std::int64_t untilUs) {
        while (!queue.empty()) {
            std::int64_t startUs = std::max(workerFreeUs, queue.front());
            const std::int64_t stallFromUs = sim.stallFromMs * 1000;
            if (startUs >= stallFromUs && startUs < sim.stallToMs * 1000) {
                startUs = sim.stallToMs * 1000;
            }
            if (startUs > untilUs) return;
            const std::int64_t arrivalUs = queue.front();
            queue.pop_front();
            const std::int64_t ptsMs = arrivalUs / 1000;
            const auto wanted = pace.wanted();
            const bool regular = !segmentStartMs || ptsMs - *segmentStartMs >= 2000;
            const bool startsSegment = regular || (wanted && wanted->now);
            if (startsSegment) {
                segmentStartMs = ptsMs;
                outcome.keyMs.push_back(ptsMs);
                if (wanted) {
                    pace.applied(wanted->effort, ptsMs);
                    outcome.changes.push_back(Change{ptsMs, wanted->effort, regular});
                }
            }
            const std::int64_t cost = sim.costUs(pace.effort(), startUs / 1000);
            pace.encoded(ptsMs, cost * 1000);
            outcome.encodedMs.push_back(ptsMs);
            workerFreeUs = startUs + cost;
        }
    };
    for (std::int64_t arrivalUs = 0; arrivalUs < sim.durationMs * 1000;
         arrivalUs += sim.intervalUs) {
        encodeUntil(arrivalUs);
        ++outcome.arrived;
        if (queue.size() >= 2) {
            pace.turnedAway();
            outcome.droppedMs.push_back(arrivalUs / 1000);
        } else {
            queue.push_back(arrivalUs);
        }
    }
    encodeUntil(INT64_MAX);
    outcome.finalEffort = pace.effort();
    return outcome;
}

// Costs per effort in ms: text-friendly, cheap search, two cores, cheap search on two cores.
std::function<std::int64_t(EncoderEffort, std::int64_t)> costs(
    std::vector<double> fastMs, std::vector<double> slowMs, std::int64_t slowFromMs,
    std::int64_t slowToMs) {
    return [=](EncoderEffort effort, std::int64_t atMs) {
        const auto& table = atMs >= slowFromMs && atMs < slowToMs ? slowMs : fastMs;
        return static_cast<std::int64_t>(table[static_cast<int>(effort)] * 1000);
    };
}

constexpr EncoderEffort kText = EncoderEffort::textFriendly;
constexpr EncoderEffort kCheap = EncoderEffort::cheapSearch;
constexpr EncoderEffort kTwo = EncoderEffort::twoCores;
constexpr EncoderEffort kCheapTwo = EncoderEffort::cheapSearchTwoCores;

struct SlowPhase {
    const char* name;
    std::vector<double> fastMs;          // what each effort costs on an idle machine
    std::vector<double> slowMs;          // and while the machine is busy
    std::vector<EncoderEffort> path;     // the efforts the pace goes through
    std::size_t downs;                   // how many of them are steps down
    int droppedWhileStepping;            // at most, before the step that keeps up
};

void PrintTo(const SlowPhase& phase, std::ostream* out) { *out << phase.name; }

class SlowThenFast : public ::testing::TestWithParam<SlowPhase> {};

// 30 pictures a second, slow from 4 s to 14 s, fast again until 30 s. When fast, the
// text-friendly settings take 20 ms a picture (a load of 0.6: no reason to change).
TEST_P(SlowThenFast, StepsDownAsFarAsNeededWithoutDroppingAndBackWhenThereIsRoom) {
    const SlowPhase& phase = GetParam();
    Simulation sim;
    sim.durationMs = 30'000;
    sim.costUs = costs(phase.fastMs, phase.slowMs, 4000, 14'000);
    const Outcome outcome = run(sim);

    // Down to a setting that keeps up, then back up to the text-friendly settings.
    std::vector<EncoderEffort> path;
    for (const Change& change : outcome.changes) path.push_back(change.effort);
    ASSERT_EQ(path, phase.path);
    EXPECT_EQ(outcome.finalEffort, kText);

    // Steps down come within the slow phase's first second per step; steps up only once
    // it ended, at a regular segment start.
    for (std::size_t i = 0; i < phase.downs; ++i) {
        EXPECT_GE(outcome.changes[i].atMs, 4000);
        EXPECT_LT(outcome.changes[i].atMs, 4000 + 1000 * static_cast<std::int64_t>(i + 1));
    }
    const auto& firstUp = outcome.changes[phase.downs];
    EXPECT_GE(firstUp.atMs, 14'000);
    EXPECT_TRUE(firstUp.atRegularSegmentStart) << "a step up waits for a regular segment";

    // Every change is at a segment start.
    for (const Change& change : outcome.changes) {
        EXPECT_NE(std::find(outcome.keyMs.begin(), outcome.keyMs.end(), change.atMs),
                  outcome.keyMs.end());
    }
    // Nothing dropped before the slow phase, nor once the pace has stepped as far as needed
    // and the pictures queued meanwhile are encoded (half a second); while it steps, a few.
    const std::int64_t settledMs = outcome.changes[phase.downs - 1].atMs;
    EXPECT_EQ(outcome.droppedBetween(0, 4000), 0);
    EXPECT_EQ(outcome.droppedBetween(settledMs + 500, 30'000), 0);
    EXPECT_LE(outcome.droppedBetween(4000, settledMs + 500), phase.droppedWhileStepping);
    // The pictures keep their times: every one that was not turned away is encoded, in order.
    EXPECT_EQ(outcome.encodedMs.size() + outcome.droppedMs.size(), outcome.arrived);
    EXPECT_TRUE(std::is_sorted(outcome.encodedMs.begin(), outcome.encodedMs.end()));
}

INSTANTIATE_TEST_SUITE_P(
    EncoderPace, SlowThenFast,
    ::testing::Values(
        // Camera pictures: the narrow search is cheaper and enough (27 ms of 33).
        SlowPhase{"cheaper search keeps up", {20, 12, 11, 7}, {45, 27, 25, 16},
                  {kCheap, kText}, 1, 8},
        // It is cheaper but not enough (1.05): the narrow search on a second core.
        SlowPhase{"needs a second core", {20, 12, 11, 7}, {50, 35, 28, 20},
                  {kCheap, kCheapTwo, kCheap, kText}, 2, 16},
        // Load 0.9 is not yet falling behind, but near enough to step down.
        SlowPhase{"near the limit", {20, 12, 11, 7}, {30, 18, 17, 11}, {kCheap, kText}, 1, 0},
        // Text: the wide search finds what moved, the narrow one costs twice as much. Its
        // trial window shows it, and the wide search goes on two cores instead, whence
        // the way back leads straight to the text-friendly settings.
        SlowPhase{"text: the cheap search is dearer", {20, 40, 11, 22}, {45, 90, 24, 48},
                  {kCheap, kTwo, kText}, 2, 20}));

TEST(EncoderPaceTest, KeepsTheRichSettingsWhileThereIsTime) {
    // 30 ms of 33 in bursts: a window's load stays below the limit.
    struct Case {
        const char* name;
        double costMs;
        std::int64_t intervalUs;
    };
    const Case cases[] = {
        {"0.6 at 30/s", 20, 33'333},
        {"0.8 at 30/s", 26.6, 33'333},
        {"slow pictures at 5/s", 120, 200'000},
    };
    for (const Case& c : cases) {
        Simulation sim;
        sim.durationMs = 20'000;
        sim.intervalUs = c.intervalUs;
        sim.costUs = costs({c.costMs, 1, 1, 1}, {c.costMs, 1, 1, 1}, 0, 0);
        const Outcome outcome = run(sim);
        EXPECT_TRUE(outcome.changes.empty()) << c.name;
        EXPECT_TRUE(outcome.droppedMs.empty()) << c.name;
    }
}

TEST(EncoderPaceTest, TheEncodersStartIsNoReasonToStepDown) {
    // Opening the encoder and the first key frame make the recording's first pictures dear
    // (45 ms each for 300 ms); then 20 ms a picture, a load of 0.6. Judged, that first
    // window would read overloaded and put the narrow search on trial against a load that
    // never comes again (on text it would keep a search that costs more).
    Simulation sim;
    sim.durationMs = 10'000;
    sim.costUs = costs({20, 40, 11, 22}, {45, 90, 24, 48}, 0, 300);
    const Outcome outcome = run(sim);
    EXPECT_TRUE(outcome.changes.empty());
    EXPECT_EQ(outcome.finalEffort, kText);
}

TEST(EncoderPaceTest, AReaderThatHoldsTheWriterUpIsNoReasonToStepDown) {
    // Cheap pictures; the worker waits 3 s for the reader, so the queue stays full and
    // pictures are turned away, but encoding is not what held it up.
    Simulation sim;
    sim.durationMs = 12'000;
    sim.costUs = costs({8, 6, 5, 4}, {8, 6, 5, 4}, 0, 0);
    sim.stallFromMs = 3000;
    sim.stallToMs = 6000;
    const Outcome outcome = run(sim);
    EXPECT_GT(outcome.droppedBetween(3000, 6000), 60);
    EXPECT_TRUE(outcome.changes.empty());
}

TEST(EncoderPaceTest, ALoadBetweenTwoLevelsDoesNotMakeTheSettingsFlap) {
    // The rich settings cannot keep up (1.2) and the cheap ones have room (0.36): each step
    // up is followed by a step down, so the calm needed before the next one doubles.
    Simulation sim;
    sim.durationMs = 150'000;
    sim.costUs = costs({40, 12, 22, 7}, {40, 12, 22, 7}, 0, 0);
    const Outcome outcome = run(sim);
    std::vector<std::int64_t> ups;
    for (const Change& change : outcome.changes)
        if (change.effort == EncoderEffort::textFriendly) ups.push_back(change.atMs);
    ASSERT_GE(ups.size(), 3u);
    EXPECT_LE(ups.size(), 6u) << "a step up every few seconds would drop pictures each time";
    for (std::size_t i = 2; i < ups.size(); ++i) {
        EXPECT_GT(ups[i] - ups[i - 1], (ups[i - 1] - ups[i - 2]) * 3 / 2) << "gaps grow";
    }
    // What each failed step up costs stays within one judged window.
    EXPECT_LE(outcome.droppedMs.size(), 8 * ups.size() + 8);
    EXPECT_EQ(outcome.changesTo(kCheapTwo), 0);
    EXPECT_EQ(outcome.changesTo(kTwo), 0);
}

TEST(EncoderPaceTest, ThePaceOfEachWindowIsItsBusyTimeAgainstThePicturesTime) {
    EncoderPace pace;
    // 10 pictures 50 ms apart, 30 ms each: 300 ms of 500, judged when the next one comes.
    for (int i = 0; i < 10; ++i) pace.encoded(1000 + i * 50, 30'000'000);
    pace.encoded(1500, 45'000'000);
    EXPECT_DOUBLE_EQ(pace.lastLoad(), 0.6);
    EXPECT_FALSE(pace.wanted());
    // Then 10 pictures of 45 ms: 0.9.
    for (int i = 1; i < 10; ++i) pace.encoded(1500 + i * 50, 45'000'000);
    pace.encoded(2000, 10'000'000);
    EXPECT_DOUBLE_EQ(pace.lastLoad(), 0.9);
    ASSERT_TRUE(pace.wanted());
    EXPECT_EQ(pace.wanted()->effort, EncoderEffort::cheapSearch);
    EXPECT_TRUE(pace.wanted()->now);
    // Applied: the old effort's window is not judged against the new one.
    pace.applied(EncoderEffort::cheapSearch, 2050);
    EXPECT_FALSE(pace.wanted());
    EXPECT_EQ(pace.effort(), EncoderEffort::cheapSearch);
    for (int i = 0; i <= 10; ++i) pace.encoded(2050 + i * 50, 10'000'000);
    EXPECT_DOUBLE_EQ(pace.lastLoad(), 0.2);
}

TEST(EncoderPaceTest, TheCheapestEffortIsTheLastStepAndThenPicturesAreDropped) {
    Simulation sim;
    sim.durationMs = 10'000;
    sim.costUs = costs({80, 70, 60, 50}, {80, 70, 60, 50}, 0, 0);
    const Outcome outcome = run(sim);
    EXPECT_EQ(outcome.changesTo(kCheapTwo), 1);
    EXPECT_EQ(outcome.finalEffort, kCheapTwo);
    EXPECT_GT(outcome.droppedMs.size(), 100u);
}

}  // namespace
}  // namespace tovik
