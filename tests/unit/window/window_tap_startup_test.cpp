#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_tap_harness.h"

namespace tovik::test {
namespace {

using fake_window::ScreenSnapshot;

ScreenSnapshot withoutWindows() {
    auto snapshot = front(10);
    snapshot.content.value->windows.clear();
    return snapshot;
}

ScreenSnapshot withoutDisplays() {
    auto snapshot = front(10);
    snapshot.content.value->displays.clear();
    return snapshot;
}

TEST(WindowTapStartupTest, EveryFailureWritesItsOneEventAndNothingToStandardOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        ScreenSnapshot snapshot;
        bool startWritingSucceeds;
        std::optional<AssetWriterError> startError;
        bool makesWriter;
        std::string event;
        int status;
    };
    const std::string declined = "The user declined TCCs for application, window, display capture";
    const Case cases[] = {
        {"snapshot fails",
         {},
         fetchFails(),
         true,
         std::nullopt,
         true,
         "permission-error detail=" + declined,
         2},
        {"snapshot fails before the words are read",
         {"--x"},
         fetchFails(),
         true,
         std::nullopt,
         true,
         "permission-error detail=" + declined,
         2},
        {"no windows",
         {"--x"},
         withoutWindows(),
         true,
         std::nullopt,
         true,
         "no-sources detail=Screen Recording permission is most likely not granted",
         3},
        {"any argument, even an empty one",
         {""},
         front(10),
         true,
         std::nullopt,
         true,
         "usage-error detail=expected no arguments; segments are written to stdout",
         64},
        {"no frontmost application",
         {},
         noFrontmost(),
         true,
         std::nullopt,
         true,
         "no-frontmost-window",
         4},
        {"no displays", {}, withoutDisplays(), true, std::nullopt, true, "no-displays", 7},
        {"writer refuses with an error",
         {},
         front(10),
         false,
         AssetWriterError{"Cannot Encode", -11800},
         true,
         "start-writing-failed detail=Cannot Encode",
         6},
        {"writer refuses without an error",
         {},
         front(10),
         false,
         std::nullopt,
         true,
         "start-writing-failed detail=unknown",
         6},
        {"no writer could be made",
         {},
         front(10),
         true,
         std::nullopt,
         false,
         "start-writing-failed detail=unknown",
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowTapHarness tap({c.snapshot});
        tap.writer.startWritingSucceeds = c.startWritingSucceeds;
        tap.writer.startError = c.startError;
        tap.makesWriter = c.makesWriter;
        tap.stopAfterPolls = 3;
        EXPECT_EQ(tap.run(c.words), c.status);
        EXPECT_EQ(tap.events(), std::vector<std::string>{c.event});
        EXPECT_TRUE(tap.out.writes().empty());
        EXPECT_TRUE(tap.screen.operations().empty());  // no stream was made
        EXPECT_EQ(tap.clocks.sleeps(), 0);
    }
}

TEST(WindowTapStartupTest, CanvasIsTheMainDisplayOrElseTheFirstListed) {
    struct Case {
        std::uint32_t mainDisplayID;
        std::int32_t width, height;
    };
    const Case cases[] = {{2, 2560, 1440}, {9, 1280, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mainDisplayID);
        auto snapshot = front(10);
        snapshot.content.value->displays = {{1, 1280, 720}, {2, 2560, 1440}};
        WindowTapHarness tap({snapshot}, c.mainDisplayID);
        EXPECT_EQ(tap.run(), 0);

        auto settings = tap.writer.settings();
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->width, c.width);
        EXPECT_EQ(settings->height, c.height);
        EXPECT_EQ(settings->segmentIntervalSeconds, 2.0);
        EXPECT_TRUE(settings->expectsMediaDataInRealTime);
        EXPECT_EQ(settings->initialSegmentStartTime.value, 0);

        auto configuration = tap.screen.lastConfiguration();
        ASSERT_TRUE(configuration.has_value());
        EXPECT_EQ(configuration->width, c.width);
        EXPECT_EQ(configuration->height, c.height);
        EXPECT_TRUE(configuration->scalesToFit);
        EXPECT_EQ(configuration->minimumFrameInterval.value, 1);
        EXPECT_EQ(configuration->minimumFrameInterval.timescale, 30);
        EXPECT_EQ(configuration->queueDepth, 5);
        EXPECT_EQ(tap.screen.lastQueueLabel(), "tovik.window-tap");
    }
}

}  // namespace
}  // namespace tovik::test
