#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window_tap_harness.h"

namespace tovik::test {
namespace {

using fake_window::ScreenSnapshot;
using Lines = std::vector<std::string>;

// Without pictures every run ends as an empty recording; these cases are about which
// window is followed.
TEST(WindowTapFollowTest, FollowsTheFrontmostWindowAfterTwoPolls) {
    struct Case {
        const char* name;
        std::vector<ScreenSnapshot> script;
        int polls;
        Lines events;
        Lines operations;
    };
    const Case cases[] = {
        {"a stop during start-up is seen on entering the loop",
         {front(10)},
         0,
         {"capturing app=Text Editor", "empty-recording"},
         {"create 10", "start", "stop"}},
        {"two polls in a row switch",
         {front(10), front(20), front(20)},
         2,
         {"capturing app=Text Editor", "switched app=Google Chrome", "empty-recording"},
         {"create 10", "start", "filter 20", "stop"}},
        {"a single-poll blip is ignored",
         {front(10), front(20), front(10), front(10)},
         3,
         {"capturing app=Text Editor", "empty-recording"},
         {"create 10", "start", "stop"}},
        {"a third window restarts the confirmation",
         {front(10), front(20), front(11), front(20)},
         3,
         {"capturing app=Text Editor", "empty-recording"},
         {"create 10", "start", "stop"}},
        {"which the next poll then completes",
         {front(10), front(20), front(11), front(20), front(20)},
         4,
         {"capturing app=Text Editor", "switched app=Google Chrome", "empty-recording"},
         {"create 10", "start", "filter 20", "stop"}},
        {"a failed fetch neither counts nor breaks a confirmation",
         {front(10), fetchFails(), front(20), fetchFails(), front(20)},
         4,
         {"capturing app=Text Editor", "switched app=Google Chrome", "empty-recording"},
         {"create 10", "start", "filter 20", "stop"}},
        {"another window of the same application",
         {front(10), front(11), front(11)},
         2,
         {"capturing app=Text Editor", "switched app=Text Editor", "empty-recording"},
         {"create 10", "start", "filter 11", "stop"}},
        {"first window excluded: paused, then resumed and switched",
         {front(30), front(20), front(20)},
         2,
         {"paused app=KeePassXC", "resumed app=Google Chrome", "switched app=Google Chrome",
          "empty-recording"},
         {"create 20", "start", "filter 20", "stop"}},
        {"an excluded window pauses; another excluded one changes nothing; then resume",
         {front(10), front(40), front(40), front(30), front(30), front(20), front(20)},
         6,
         {"capturing app=Text Editor", "paused app=Thunderbird", "resumed app=Google Chrome",
          "switched app=Google Chrome", "empty-recording"},
         {"create 10", "start", "stop", "start", "filter 20", "stop"}},
        {"paused on an excluded window, its return is no change",
         {front(10), front(40), front(40), front(40)},
         3,
         {"capturing app=Text Editor", "paused app=Thunderbird", "empty-recording"},
         {"create 10", "start", "stop", "stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap(c.script);
        tap.stopAfterPolls = c.polls;
        EXPECT_EQ(tap.run(), 0);
        EXPECT_EQ(tap.events(), c.events);
        EXPECT_EQ(tap.screen.operations(), c.operations);
        EXPECT_EQ(tap.clocks.sleeps(), c.polls);
        EXPECT_TRUE(tap.out.writes().empty());
    }
}

// The stream is told of a window seen in front once so it can make its recording ready
// before the switch, and told again when that window does not become the current one;
// never of an excluded window, which must not be captured at all.
TEST(WindowTapFollowTest, PreparesTheNextWindowOnlyWhenItMayBeRecorded) {
    struct Case {
        const char* name;
        std::vector<ScreenSnapshot> script;
        int polls;
        Lines preparations;
    };
    const Case cases[] = {
        {"a switch: prepared on first sight, done with once switched",
         {front(10), front(20), front(20)},
         2,
         {"prepare 20", "prepare none"}},
        {"a blip is prepared for, then given up",
         {front(10), front(20), front(10)},
         2,
         {"prepare 20", "prepare none"}},
        {"a third window replaces the prepared one",
         {front(10), front(20), front(11), front(11)},
         3,
         {"prepare 20", "prepare 11", "prepare none"}},
        {"an excluded candidate is never prepared; the one before it is given up",
         {front(10), front(20), front(30), front(30)},
         3,
         {"prepare 20", "prepare none"}},
        {"an excluded window straight away: nothing",
         {front(10), front(40), front(40), front(40)},
         3,
         {}},
        {"an unresolvable poll gives the candidate up",
         {front(10), front(20), front(50)},
         2,
         {"prepare 20", "prepare none"}},
        {"paused: the way back is prepared, the stream exists",
         {front(10), front(40), front(40), front(20), front(20)},
         4,
         {"prepare 20", "prepare none"}},
        {"an excluded first window: no stream, nothing to prepare",
         {front(30), front(20), front(20)},
         2,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap(c.script);
        tap.stopAfterPolls = c.polls;
        EXPECT_EQ(tap.run(), 0);
        EXPECT_EQ(tap.screen.preparations(), c.preparations);
    }
}

TEST(WindowTapFollowTest, ReportsAnUnresolvableFrontmostWindowOnceAndItsResolutionOnce) {
    struct Case {
        const char* name;
        std::vector<ScreenSnapshot> script;
        int polls;
        Lines events;
        Lines operations;
    };
    const Case cases[] = {
        {"too small for several polls, then current again",
         {front(10), front(50), front(50), front(50), front(10), front(10)},
         5,
         {"capturing app=Text Editor", "frontmost-unresolvable app=Tiny",
          "frontmost-resolved app=Text Editor", "empty-recording"},
         {"create 10", "start", "stop"}},
        {"no frontmost application is named ?",
         {front(10), noFrontmost(), front(10)},
         2,
         {"capturing app=Text Editor", "frontmost-unresolvable app=?",
          "frontmost-resolved app=Text Editor", "empty-recording"},
         {"create 10", "start", "stop"}},
        {"an unresolvable poll clears a pending window",
         {front(10), front(20), front(50), front(20)},
         3,
         {"capturing app=Text Editor", "frontmost-unresolvable app=Tiny",
          "frontmost-resolved app=Google Chrome", "empty-recording"},
         {"create 10", "start", "stop"}},
        {"resolved on another window still needs confirmation",
         {front(10), front(50), front(20), front(20)},
         3,
         {"capturing app=Text Editor", "frontmost-unresolvable app=Tiny",
          "frontmost-resolved app=Google Chrome", "switched app=Google Chrome", "empty-recording"},
         {"create 10", "start", "filter 20", "stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap(c.script);
        tap.stopAfterPolls = c.polls;
        EXPECT_EQ(tap.run(), 0);
        EXPECT_EQ(tap.events(), c.events);
        EXPECT_EQ(tap.screen.operations(), c.operations);
    }
}

TEST(WindowTapFollowTest, StopWritesEverySegmentBeforeReportingTheirNumber) {
    // Pictures before polls 1 and 3, a switch in between: one session over both windows.
    WindowTapHarness tap({front(10), front(20), front(20), front(20)});
    tap.stopAfterPolls = 3;
    tap.picturesAtPoll = {{1, 3}, {3, 2}};
    tap.writer.picturesPerSegment = 2;
    tap.clocks.setWallClockMs(1'700'000'000'000.0);

    EXPECT_EQ(tap.run(), 0);
    EXPECT_EQ(tap.picturesDelivered, 5);
    auto records = tap.records();
    // init, two media segments while recording, the last one made while finishing.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(tap.events(), (Lines{"capturing app=Text Editor", "switched app=Google Chrome",
                                   "stopped segments=4"}));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].sequence, i);
        EXPECT_EQ(records[i].type, i == 0 ? 0 : 1);
    }
    EXPECT_EQ(records[3].payload, "media 2");
    // Anchored at the first picture (5000 ms, accepted at the first sleep's clock).
    const std::int64_t anchoredAt = 1'700'000'000'300;
    EXPECT_EQ(records[0].wallClockMs, anchoredAt);
    EXPECT_EQ(records[1].wallClockMs, anchoredAt);        // pictures 5000, 5033
    EXPECT_EQ(records[2].wallClockMs, anchoredAt + 66);   // pictures 5066, 5099
    EXPECT_EQ(records[3].wallClockMs, anchoredAt + 132);  // picture 5132

    auto calls = tap.writer.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startSession 5000/1000"), 1);
    EXPECT_EQ(calls.back(), "finishWriting");
    EXPECT_EQ(*(calls.end() - 2), "markAsFinished");
    EXPECT_EQ(tap.screen.operations(), (Lines{"create 10", "start", "filter 20", "stop"}));
}

TEST(WindowTapFollowTest, EmptyRecordingCancelsTheWriter) {
    WindowTapHarness tap({front(30)});  // paused from the start: no stream, no picture
    tap.stopAfterPolls = 2;
    tap.picturesAtPoll = {{1, 3}};
    EXPECT_EQ(tap.run(), 0);
    EXPECT_EQ(tap.picturesDelivered, 0);
    EXPECT_EQ(tap.events(), (Lines{"paused app=KeePassXC", "empty-recording"}));
    EXPECT_EQ(tap.writer.calls(), (Lines{"startWriting", "cancelWriting"}));
    EXPECT_TRUE(tap.out.writes().empty());
    EXPECT_TRUE(tap.screen.operations().empty());
}

TEST(WindowTapFollowTest, FinalizeFailureNamesTheUnderlyingCodeOnlyWhenThereIsOne) {
    struct Case {
        const char* name;
        std::optional<AssetWriterError> error;
        std::string event;
    };
    const Case cases[] = {
        {"underlying error", AssetWriterError{"The operation could not be completed", -12785},
         "finalize-failed detail=The operation could not be completed osStatus=-12785"},
        {"no underlying error", AssetWriterError{"Cannot Save", std::nullopt},
         "finalize-failed detail=Cannot Save"},
        {"no error at all", std::nullopt, "finalize-failed detail=unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap({front(10)});
        tap.stopAfterPolls = 1;
        tap.picturesAtPoll = {{1, 1}};
        tap.writer.finishedStatus = AssetWriterStatus::failed;
        tap.writer.finishedError = c.error;
        EXPECT_EQ(tap.run(), 5);
        EXPECT_EQ(tap.events(), (Lines{"capturing app=Text Editor", c.event}));
    }
}

TEST(WindowTapFollowTest, AStreamThatCannotBeMadeEndsTheRunAfterFinishingTheWriter) {
    struct Case {
        const char* name;
        std::vector<ScreenSnapshot> script;
        bool refused;
        Lines events;
        int status;
    };
    const Case cases[] = {
        {"at start-up", {front(10)}, false,
         {"stream-failed detail=Failed to add stream output"}, 8},
        {"on resuming",
         {front(30), front(20), front(20)}, false,
         {"paused app=KeePassXC", "stream-failed detail=Failed to add stream output"}, 8},
        {"refused at start-up", {front(10)}, true,
         {"permission-error detail=Failed to add stream output"}, 2},
        {"refused on resuming",
         {front(30), front(20), front(20)}, true,
         {"paused app=KeePassXC", "permission-error detail=Failed to add stream output"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap(c.script);
        tap.screen.failStreamCreation("Failed to add stream output", c.refused);
        tap.stopAfterPolls = 5;
        EXPECT_EQ(tap.run(), c.status);
        EXPECT_EQ(tap.events(), c.events);
        EXPECT_EQ(tap.writer.calls(), (Lines{"startWriting", "cancelWriting"}));
        EXPECT_EQ(tap.screen.operations().back(), c.script.size() == 1 ? "create 10" : "create 20");
    }
}

TEST(WindowTapFollowTest, AReaderThatGoesAwayStopsTheRun) {
    WindowTapHarness tap({front(10)});
    // Records are written on their own thread, so the run polls on until it sees the
    // closed output; the poll limit is only a safety net.
    const int safetyNet = 1'000'000;
    tap.stopAfterPolls = safetyNet;
    tap.picturesAtPoll = {{1, 6}};  // init and three media segments; the third record is refused
    tap.out.refuseAfter(2);
    EXPECT_EQ(tap.run(), 0);
    EXPECT_LT(tap.clocks.sleeps(), safetyNet);
    EXPECT_EQ(tap.records().size(), 2u);
    EXPECT_EQ(tap.out.refusals(), 1u);  // nothing is tried after the reader went away
    EXPECT_EQ(tap.events(), (Lines{"capturing app=Text Editor", "stopped segments=2"}));
}

}  // namespace
}  // namespace tovik::test
