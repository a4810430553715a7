// What tovik-record makes of the helpers' status and event lines and of their exits.
#include <gtest/gtest.h>

#include "tools/record/audio_tap_state.h"
#include "tools/record/helper_failure.h"
#include "tools/record/window_tap_state.h"

namespace tovik::record {
namespace {

using nlohmann::json;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(AudioTapStateTest, FollowsReadinessFailureSpeakersAndRoster) {
    AudioTapState state;
    EXPECT_EQ(state.addLine(json::parse(R"({"type":"argumentIgnored","argument":"x"})")),
              AudioTapState::Change::none);
    EXPECT_EQ(state.addLine(json::parse(R"({"type":"ready","sampleRate":48000})")),
              AudioTapState::Change::ready);
    EXPECT_TRUE(state.ready());
    EXPECT_EQ(
        state.addLine(json::parse(
            R"({"type":"speaker-state","t":17,"app":"meet","ok":true,"window_state":"ok","speaking":["Ana Lopez"],"self_excluded":false})")),
        AudioTapState::Change::speakerPoll);
    ASSERT_TRUE(state.lastPoll());
    EXPECT_EQ(state.lastPoll()->t, 17);
    EXPECT_EQ(state.lastPoll()->speaking, std::vector<std::string>{"Ana Lopez"});
    EXPECT_EQ(state.callsSeen(), std::vector<std::string>{"meet"});
    EXPECT_EQ(
        state.addLine(json::parse(
            R"({"type":"speaker-roster","t":17,"app":"meet","participants":[{"name":"Ana Lopez","muted":false,"role":null},{"name":"Ben Ito","muted":null,"role":null}]})")),
        AudioTapState::Change::roster);
    EXPECT_EQ(state.participants(), (std::vector<std::string>{"Ana Lopez", "Ben Ito"}));
    // A speaker line of the wrong shape is passed over.
    // So is one whose time is no Unix millisecond: it would overflow on the time line.
    for (const char* t : {R"("soon")", "-1", "-9223372036854775807", "18446744073709551615",
                          "9007199254740993"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(state.addLine(json::parse(std::string(R"({"type":"speaker-state","t":)") + t +
                                            R"(,"speaking":["Eve"]})")),
                  AudioTapState::Change::none);
    }
    EXPECT_EQ(state.lastPoll()->speaking, (std::vector<std::string>{"Ana Lopez"}));
    EXPECT_EQ(state.addLine(json::parse(R"({"type":"error","stage":"captureLost","status":11})")),
              AudioTapState::Change::failed);
    EXPECT_EQ((*state.failure())["stage"], "captureLost");
}

TEST(WindowTapStateTest, FollowsTheApplicationPausesAndTheEnd) {
    WindowTapState state;
    EXPECT_EQ(state.addLine(json::parse(R"({"event":"capturing","app":"Editor"})")),
              WindowTapState::Change::followed);
    EXPECT_EQ(state.app(), "Editor");
    EXPECT_EQ(state.addLine(json::parse(R"({"event":"paused","app":"KeePassXC"})")),
              WindowTapState::Change::paused);
    EXPECT_TRUE(state.paused());
    EXPECT_EQ(state.addLine(json::parse(R"({"event":"resumed","app":"Terminal"})")),
              WindowTapState::Change::followed);
    EXPECT_FALSE(state.paused());
    EXPECT_EQ(state.addLine(json::parse(R"({"event":"frontmost-unresolvable","app":"?"})")),
              WindowTapState::Change::none);
    EXPECT_EQ(state.app(), "Terminal");
    EXPECT_EQ(state.addLine(json::parse(R"({"event":"stopped","segments":"4"})")),
              WindowTapState::Change::ended);
    EXPECT_EQ(state.ending(), "stopped");
    EXPECT_FALSE(state.failure());

    WindowTapState failed;
    EXPECT_EQ(failed.addLine(json::parse(R"({"event":"stream-failed","detail":"display gone"})")),
              WindowTapState::Change::failed);
    EXPECT_EQ((*failed.failure())["detail"], "display gone");
}

struct Case {
    const char* name;
    std::optional<json> line;
    HelperExit exit;
    bool stopAsked;
    std::vector<std::string> whatHas;  // empty: no explanation expected
    std::string adviceHas;
};

TEST(HelperFailureTest, EveryWayAHelperEndsIsSaidInPlainWords) {
    const Case audio[] = {
        {"stopped as asked", std::nullopt, {0, std::nullopt}, true, {}, ""},
        {"no sound server",
         json::parse(R"({"type":"error","stage":"defaultOutputDevice","status":6})"),
         {1, std::nullopt},
         false,
         {"no sound server", "error 6"},
         "pactl info"},
        {"server gone",
         json::parse(R"({"type":"error","stage":"captureLost","status":11})"),
         {1, std::nullopt},
         false,
         {"sound server went away"},
         "silent"},
        {"last sink gone",
         json::parse(R"({"type":"error","stage":"captureLost","status":12})"),
         {1, std::nullopt},
         false,
         {"output device went away"},
         "silent"},
        {"odd rate",
         json::parse(
             R"({"type":"error","stage":"unusableSampleRate","status":-1,"message":"Reconnect your headset."})"),
         {1, std::nullopt},
         false,
         {"sample rate"},
         "Reconnect your headset."},
        {"killed", std::nullopt, {std::nullopt, 9}, false, {"signal 9"}, "kept"},
        {"stopped by someone else",
         std::nullopt,
         {0, std::nullopt},
         false,
         {"before the recording did"},
         "kept"},
        {"silent failure", std::nullopt, {3, std::nullopt}, true, {"exit status 3"}, "events file"},
    };
    for (const Case& c : audio) {
        const auto explanation = explainAudioTapEnd(c.line, c.exit, c.stopAsked);
        ASSERT_EQ(explanation.has_value(), !c.whatHas.empty()) << c.name;
        if (!explanation) continue;
        for (const std::string& part : c.whatHas)
            EXPECT_TRUE(has(explanation->what, part)) << c.name << ": " << explanation->what;
        EXPECT_TRUE(has(explanation->advice, c.adviceHas)) << c.name << ": " << explanation->advice;
    }

    const Case window[] = {
        {"stopped as asked", std::nullopt, {0, std::nullopt}, true, {}, ""},
        {"wayland",
         json::parse(
             R"({"event":"no-sources","detail":"wayland session on desktop \"GNOME\": no window capture backend serves this desktop yet"})"),
         {3, std::nullopt},
         false,
         {"Wayland desktop", "GNOME"},
         "X11 session"},
        {"no windows",
         json::parse(
             R"({"event":"no-sources","detail":"Screen Recording permission is most likely not granted"})"),
         {3, std::nullopt},
         false,
         {"no window to record"},
         "Open the window"},
        {"no display",
         json::parse(R"({"event":"permission-error","detail":"cannot open display :9"})"),
         {2, std::nullopt},
         false,
         {"may not record this desktop", ":9"},
         "DISPLAY"},
        {"nothing in front",
         json::parse(R"({"event":"no-frontmost-window"})"),
         {4, std::nullopt},
         false,
         {"No window was in front"},
         "Click the window"},
        {"display lost",
         json::parse(R"({"event":"stream-failed","detail":"the X server went away"})"),
         {8, std::nullopt},
         true,
         {"broke off", "went away"},
         "last picture held"},
        {"encoder",
         json::parse(R"({"event":"finalize-failed","detail":"out of memory"})"),
         {5, std::nullopt},
         true,
         {"encoder failed"},
         "before the failure"},
        {"crashed", std::nullopt, {std::nullopt, 11}, true, {"signal 11"}, "kept"},
    };
    for (const Case& c : window) {
        const auto explanation = explainWindowTapEnd(c.line, c.exit, c.stopAsked);
        ASSERT_EQ(explanation.has_value(), !c.whatHas.empty()) << c.name;
        if (!explanation) continue;
        for (const std::string& part : c.whatHas)
            EXPECT_TRUE(has(explanation->what, part)) << c.name << ": " << explanation->what;
        EXPECT_TRUE(has(explanation->advice, c.adviceHas)) << c.name << ": " << explanation->advice;
    }
}

TEST(HelperFailureTest, AMissingOrLostMicrophoneSaysTheVoiceIsNotRecordedAndHowToCheck) {
    struct MicrophoneCase {
        const char* name;
        std::optional<json> line;
        HelperExit exit;
        bool stopAsked;
        bool started;
        std::vector<std::string> whatHas;
        std::string adviceHas;
    };
    const json noSource = json::parse(R"({"type":"error","stage":"defaultInputDevice","status":5})");
    const json lost = json::parse(R"({"type":"error","stage":"captureLost","status":12})");
    const MicrophoneCase cases[] = {
        {"stopped as asked", std::nullopt, {0, std::nullopt}, true, true, {}, ""},
        {"no microphone", noSource, {1, std::nullopt}, false, false,
         {"voice is not recorded", "no microphone", "defaultInputDevice"}, "pactl list short sources"},
        {"lost on the way", lost, {1, std::nullopt}, false, true,
         {"microphone went away"}, "\"You\" track is silent"},
        {"refused at the start", lost, {1, std::nullopt}, false, false,
         {"voice is not recorded", "could not be opened"}, "pactl list short sources"},
        {"killed on the way", std::nullopt, {std::nullopt, 9}, false, true, {"signal 9"},
         "silent from then on"},
    };
    for (const MicrophoneCase& c : cases) {
        const auto explanation = explainMicrophoneTapEnd(c.line, c.exit, c.stopAsked, c.started);
        ASSERT_EQ(explanation.has_value(), !c.whatHas.empty()) << c.name;
        if (!explanation) continue;
        for (const std::string& part : c.whatHas)
            EXPECT_TRUE(has(explanation->what, part)) << c.name << ": " << explanation->what;
        EXPECT_TRUE(has(explanation->advice, c.adviceHas)) << c.name << ": " << explanation->advice;
    }
}

TEST(HelperFailureTest, NoSpeakerAccessSaysHowToSwitchAccessibilityOn) {
    const Explanation why = explainNoSpeakerAccess();
    EXPECT_TRUE(has(why.advice, "toolkit-accessibility true"));
    EXPECT_TRUE(has(why.advice, "restart the browser"));
    EXPECT_TRUE(has(why.advice, "Firefox follows at once"));
}

}  // namespace
}  // namespace tovik::record
