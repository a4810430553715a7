// How a run ends: the writing session ends at the stop instant, a reader that stopped
// reading cannot hold the stop, pictures dropped for a writer that could not keep up are
// counted, and a stop request cuts the wait between polls short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "window_tap_harness.h"

namespace tovik::test {
namespace {

using Lines = std::vector<std::string>;

// The calls from endSession on.
Lines finishingCalls(const Lines& calls) {
    auto end = std::find_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("endSession"); });
    return Lines(end, calls.end());
}

TEST(WindowTapStopTest, TheSessionEndsAtTheStopInstantOnThePresentationClock) {
    struct Case {
        const char* name;
        bool displayLost;
        int exitStatus;
        std::string lastEvent;
    };
    const Case cases[] = {
        {"a stop request", false, 0, "stopped segments=3"},
        {"capture stopped with an error", true, 8, "stream-failed detail=the X display went away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap({front(10), front(10), front(10), front(10)});
        // Pictures on the monotonic clock, which is at 1.3 s after the first poll's sleep.
        tap.nextPictureMs = 1300;
        tap.picturesAtPoll = {{1, 3}};
        tap.stopAfterPolls = 3;
        if (c.displayLost) tap.screen.stopWithError(3, "the X display went away");
        EXPECT_EQ(tap.run(), c.exitStatus);
        EXPECT_EQ(tap.events().back(), c.lastEvent);
        // Three polls of 300 ms after the monotonic clock's 1 s: the stop instant, after
        // the last picture (1.366 s).
        EXPECT_EQ(finishingCalls(tap.writer.calls()),
                  (Lines{"endSession 1900000000/1000000000", "markAsFinished", "finishWriting"}));
    }
}

TEST(WindowTapStopTest, AReaderThatStoppedReadingCannotHoldTheStop) {
    struct Case {
        const char* name;
        bool displayLost;
        int exitStatus;
        std::string lastEvent;
    };
    const std::string notWritten =
        "2 records were not written: standard output was not read in time after the stop";
    const Case cases[] = {
        {"a stop request", false, 0, "stopped detail=" + notWritten + " segments=1"},
        {"capture stopped with an error", true, 8,
         "stream-failed detail=the X display went away; " + notWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap({front(10), front(10), front(10)});
        tap.out.stallAfter(1);  // the reader takes the initialization segment, then no more
        tap.outputGraceAtStop = std::chrono::milliseconds(50);
        tap.picturesAtPoll = {{1, 4}};  // init and two media segments
        tap.stopAfterPolls = 2;
        if (c.displayLost) tap.screen.stopWithError(2, "the X display went away");
        EXPECT_EQ(tap.run(), c.exitStatus);
        EXPECT_EQ(tap.events(), (Lines{"capturing app=Text Editor", c.lastEvent}));
        EXPECT_TRUE(tap.out.abandoned());
        EXPECT_EQ(tap.records().size(), 1u);
    }
}

TEST(WindowTapStopTest, PicturesDroppedForAWriterThatIsNotReadyAreCountedAtTheStop) {
    WindowTapHarness tap({front(10)});
    tap.picturesAtPoll = {{1, 2}, {2, 3}, {3, 1}};
    tap.readyAtPoll = {{2, false}, {3, true}};
    tap.stopAfterPolls = 3;
    EXPECT_EQ(tap.run(), 0);
    EXPECT_EQ(tap.events(),
              (Lines{"capturing app=Text Editor", "stopped droppedPictures=3 segments=3"}));
    auto calls = tap.writer.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("append"); }),
              3);
}

// Stands in for the program's wakeup: every wait passes the time on the fake clocks (so
// the harness moves the screen on), and the stop request it raises ends the wait.
class ClockWakeup final : public Wakeup {
  public:
    explicit ClockWakeup(fake_window::FakeClocks& clocks) : clocks_(clocks) {}
    void raise() override {}
    void wait(std::uint32_t micros) override {
        waits.push_back(micros);
        clocks_.sleepMicros(micros);
    }
    std::vector<std::uint32_t> waits;

  private:
    fake_window::FakeClocks& clocks_;
};

TEST(WindowTapStopTest, AStopDuringTheWaitBetweenPollsIsActedOnAtOnce) {
    // The second poll would confirm the switch to window 20; a stop that arrives during
    // the wait before it ends the run there when the flow waits on the stop wakeup.
    for (const bool withWakeup : {false, true}) {
        SCOPED_TRACE(withWakeup ? "waits on the wakeup" : "sleeps on the clocks");
        WindowTapHarness tap({front(10), front(20), front(20)});
        ClockWakeup wakeup(tap.clocks);
        if (withWakeup) tap.stopWakeup = &wakeup;
        tap.stopAfterPolls = 2;
        EXPECT_EQ(tap.run(), 0);
        if (withWakeup) {
            EXPECT_EQ(tap.events(), (Lines{"capturing app=Text Editor", "empty-recording"}));
            EXPECT_EQ(wakeup.waits, (std::vector<std::uint32_t>{300'000, 300'000}));
        } else {
            EXPECT_EQ(tap.events(), (Lines{"capturing app=Text Editor",
                                           "switched app=Google Chrome", "empty-recording"}));
        }
    }
}

}  // namespace
}  // namespace tovik::test
