#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ax_world.h"
#include "backends/fake/audio/fake_audio_hardware.h"
#include "backends/fake/audio/fake_clocks.h"
#include "backends/fake/audio/fake_wakeup.h"
#include "backends/fake/audio/memory_sink.h"
#include "core/frame/audio_tap.h"

namespace tovik {
namespace {

using nlohmann::json;
using testing::AXWorld;

// One run of the audio tap's main sequence with the speaker poller over fakes. The run
// stops once a "speaker-state" line is out, or after `sleepLimit` clock sleeps of either
// thread, so a run without a poller ends too.
struct SpeakersRun {
    FakeAudioHardware hardware;
    FakeClocks clocks;
    FakeWakeup wakeup{clocks};
    MemorySink out;
    MemorySink err;
    AXWorld world{"teams_call.json"};
    std::string threadName;
    std::uint64_t sleepLimit = 200;
    AudioTapEnvironment environment{
        hardware, clocks, wakeup, out, err, 4242, [this] { return shouldStop(); }, false};

    bool shouldStop() const {
        // Called on the main thread and on the poll thread.
        return err.text().find("speaker-state") != std::string::npos ||
               clocks.sleeps.load() >= sleepLimit;
    }

    int run(const std::vector<std::string>& words, bool withAccessibility) {
        if (withAccessibility) {
            environment.accessibility = &world.ax;
            environment.runningApps = &world.apps;
        }
        environment.nameThread = [this](const std::string& name) { threadName = name; };
        environment.joinSpeakerPoller = true;
        return runAudioTap(words, environment);
    }

    std::vector<std::string> types() const {
        std::vector<std::string> result;
        for (const std::string& chunk : err.chunks()) {
            result.push_back(json::parse(chunk).at("type").get<std::string>());
        }
        return result;
    }
};

TEST(AudioTapSpeakers, ThePollerStartsAfterTheReadyLine) {
    SpeakersRun r;
    r.sleepLimit = 1'000'000;  // only the poller's line ends this run
    ASSERT_EQ(r.run({"--speakers", "100"}, true), 0);
    const std::vector<std::string> types = r.types();
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types.front(), "ready");
    EXPECT_EQ(json::parse(r.err.chunks().front()).at("speakerIntervalMs"), 100);
    EXPECT_EQ(types[1], "speaker-state");
    const json state = json::parse(r.err.chunks()[1]);
    EXPECT_EQ(state.at("app"), "teams");
    EXPECT_EQ(state.at("window_state"), "ok");
    EXPECT_FALSE(r.err.overlapped());
    EXPECT_EQ(r.threadName, "tovik.speakers");
}

struct NoPollerCase {
    std::string name;
    std::vector<std::string> words;
    bool withAccessibility;
};

class AudioTapWithoutPoller : public ::testing::TestWithParam<NoPollerCase> {};

TEST_P(AudioTapWithoutPoller, WritesNoSpeakerLine) {
    const NoPollerCase& c = GetParam();
    SpeakersRun r;
    ASSERT_EQ(r.run(c.words, c.withAccessibility), 0);
    EXPECT_EQ(r.types(), (std::vector<std::string>{"ready"}));
    EXPECT_EQ(r.world.ax.totalRequests(), 0);
    EXPECT_TRUE(r.threadName.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioTapWithoutPoller,
                         ::testing::Values(NoPollerCase{"noSpeakersArgument", {}, true},
                                           NoPollerCase{"noAccessibility", {"--speakers"}, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovik
