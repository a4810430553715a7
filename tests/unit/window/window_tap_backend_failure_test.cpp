// What the flow makes of the failures a capture backend reports: a session it refuses
// to serve at start-up, and capture that stops with an error, or is refused, while
// recording.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "window_tap_harness.h"

namespace tovik::test {
namespace {

using Lines = std::vector<std::string>;

TEST(WindowTapBackendFailureTest, ARefusedSessionIsNoSourcesWithTheBackendsReason) {
    fake_window::ScreenSnapshot refused{{ShareableContent{}, std::nullopt}, std::nullopt, {}};
    refused.content.value->noSourcesReason = "wayland session on sway: no capture backend";
    WindowTapHarness tap({refused});
    EXPECT_EQ(tap.run(), 3);
    EXPECT_EQ(tap.events(),
              (Lines{"no-sources detail=wayland session on sway: no capture backend"}));
    EXPECT_TRUE(tap.out.writes().empty());
    EXPECT_TRUE(tap.writer.calls().empty());
}

TEST(WindowTapBackendFailureTest, CaptureStoppedWithAnErrorFinishesTheWriterThenFails) {
    struct Case {
        const char* name;
        std::vector<fake_window::ScreenSnapshot> script;
        std::map<int, int> picturesAtPoll;
        Lines events;
        Lines operations;
        std::size_t records;  // every segment the writer made reaches standard output
        bool refused = false;
        int status = 8;
        const char* description = "the X display went away";
    };
    const Case cases[] = {
        {"while capturing, after pictures: the segments so far, then the failure",
         {front(10), front(10), front(10), front(10)},
         {{1, 5}},
         {"capturing app=Text Editor", "stream-failed detail=the X display went away"},
         {"create 10", "start", "stop"},
         4},  // init, two media segments of two pictures, the last one made while finishing
        {"a failed snapshot fetch in the same poll is no reason to wait",
         {front(10), front(10), fetchFails()},
         {{1, 1}},
         {"capturing app=Text Editor", "stream-failed detail=the X display went away"},
         {"create 10", "start", "stop"},
         2},
        {"while paused, with no stream: nothing recorded",
         {front(30), front(30), front(30)},
         {},
         {"paused app=KeePassXC", "stream-failed detail=the X display went away"},
         {},
         0},
        {"refused while capturing: the segments so far, then a permission error",
         {front(10), front(10), front(10), front(10)},
         {{1, 5}},
         {"capturing app=Text Editor", "permission-error detail=the screen cast was refused"},
         {"create 10", "start", "stop"},
         4,
         true,
         2,
         "the screen cast was refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap(c.script);
        tap.screen.stopWithError(2, c.description, c.refused);
        tap.picturesAtPoll = c.picturesAtPoll;
        tap.stopAfterPolls = 10;
        EXPECT_EQ(tap.run(), c.status);
        EXPECT_EQ(tap.clocks.sleeps(), 2);  // noticed at the poll that meets it
        EXPECT_EQ(tap.events(), c.events);
        EXPECT_EQ(tap.screen.operations(), c.operations);
        EXPECT_EQ(tap.records().size(), c.records);
        if (c.records > 0) {
            const Lines calls = tap.writer.calls();
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(Lines(calls.end() - 2, calls.end()),
                      (Lines{"markAsFinished", "finishWriting"}));
        } else {
            EXPECT_EQ(tap.writer.calls(), (Lines{"startWriting", "cancelWriting"}));
        }
    }
}

}  // namespace
}  // namespace tovik::test
