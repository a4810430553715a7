#include "core/speakers/speaker_poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ax_world.h"
#include "backends/fake/audio/fake_clocks.h"

namespace tovik {
namespace {

using nlohmann::json;
using testing::AXWorld;

// A poller over a fake desktop and fake clocks; its lines are collected as JSON.
struct PollerRig {
    AXWorld world;
    FakeClocks clocks;
    std::vector<json> lines;
    bool stop = false;
    std::function<void(const json&)> onLine;
    std::shared_ptr<SpeakerPoller> poller;

    explicit PollerRig(std::initializer_list<const char*> fixtures, std::int64_t intervalMs = 200)
        : world(fixtures) {
        poller = std::make_shared<SpeakerPoller>(
            intervalMs, SpeakerPollerServices{world.ax,
                                              world.apps,
                                              clocks,
                                              [this](const StatusRecord& record) {
                                                  lines.push_back(json::parse(record.dump()));
                                                  if (onLine) onLine(lines.back());
                                              },
                                              [this] { return stop; },
                                              {}});
    }

    // The lines of one poll.
    std::vector<json> poll() {
        const std::size_t before = lines.size();
        poller->poll();
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }

    std::int64_t t() const { return static_cast<std::int64_t>(clocks.wallMs.load()); }
    FakeAXTree& tree() { return world.tree; }
};

json state(std::int64_t t, json app, const std::string& windowState,
           std::vector<std::string> speaking = {}, bool selfExcluded = false) {
    return {{"type", "speaker-state"},
            {"t", t},
            {"app", app},
            {"ok", windowState == "ok"},
            {"window_state", windowState},
            {"speaking", speaking},
            {"self_excluded", selfExcluded}};
}

json roster(std::int64_t t, const std::string& app, json participants) {
    return {{"type", "speaker-roster"}, {"t", t}, {"app", app}, {"participants", participants}};
}

json person(const std::string& name, json muted, json role) {
    return {{"name", name}, {"muted", muted}, {"role", role}};
}

const json teamsRoster = {person("Ana Lopez", false, nullptr), person("Bo Chen", true, "guest"),
                          person("Kai Moreno", true, "self")};
const json meetRoster = {person("Ana Lopez", false, nullptr), person("Bo Chen", true, nullptr),
                         person("Kai Moreno", true, "self")};

std::vector<json> teamsOk(std::int64_t t) {
    return {state(t, "teams", "ok", {"Ana Lopez"}, true), roster(t, "teams", teamsRoster)};
}

struct StateCase {
    std::string name;
    std::vector<const char*> fixtures;
    // Runs the polls before the one whose lines are checked, and changes the desktop.
    std::function<void(PollerRig&)> before;
    std::function<std::vector<json>(std::int64_t t)> expected;
};

class PollerLines : public ::testing::TestWithParam<StateCase> {};

TEST_P(PollerLines, ReportTheStateOfTheFollowedWindow) {
    const StateCase& c = GetParam();
    PollerRig rig({});
    for (const char* fixture : c.fixtures) {
        rig.tree().loadFile(std::string(TOVIK_AX_FIXTURES) + "/" + fixture);
    }
    if (c.before) c.before(rig);
    EXPECT_EQ(rig.poll(), c.expected(rig.t()));
}

auto noLines = [](PollerRig&) {};

INSTANTIATE_TEST_SUITE_P(
    States, PollerLines,
    ::testing::Values(
        StateCase{"untrusted",
                  {"teams_call.json"},
                  [](PollerRig& rig) { rig.world.ax.trusted = false; },
                  [](std::int64_t t) { return std::vector{state(t, nullptr, "no-access")}; }},
        StateCase{"nothingRunning",
                  {},
                  noLines,
                  [](std::int64_t t) { return std::vector{state(t, nullptr, "no-meeting")}; }},
        StateCase{"teamsCall", {"teams_call.json"}, noLines, teamsOk},
        StateCase{"meetCall",
                  {"meet_call.json"},
                  noLines,
                  [](std::int64_t t) {
                      return std::vector{state(t, "meet", "ok", {"Ana Lopez"}, true),
                                         roster(t, "meet", meetRoster)};
                  }},
        StateCase{"bothFollowTeams", {"meet_call.json", "teams_call.json"}, noLines, teamsOk},
        StateCase{"teamsMinimised",
                  {"teams_call.json"},
                  [](PollerRig& rig) {
                      rig.poll();
                      rig.tree().node("teams-call").setMinimized(true);
                  },
                  [](std::int64_t t) { return std::vector{state(t, "teams", "minimized")}; }},
        StateCase{"teamsWindowClosed",
                  {"teams_call.json"},
                  [](PollerRig& rig) {
                      rig.poll();
                      rig.tree().remove("teams-call");
                  },
                  [](std::int64_t t) { return std::vector{state(t, "teams", "closed")}; }},
        StateCase{"teamsQuit",
                  {"teams_call.json"},
                  [](PollerRig& rig) {
                      rig.poll();
                      rig.tree().applications.clear();
                  },
                  [](std::int64_t t) { return std::vector{state(t, "teams", "closed")}; }},
        StateCase{"meetLayoutUnknown",
                  {"meet_call.json"},
                  [](PollerRig& rig) { rig.tree().node("meet-tile-ana").setClasses({"dkjMxf"}); },
                  [](std::int64_t t) { return std::vector{state(t, "meet", "unknown-layout")}; }},
        // A browser that shows the window before its page can be read (Firefox, until its
        // class attributes come) answers the window's children with a failure: no speaker
        // and no roster are taken from it, and the next readable poll gives both.
        StateCase{"meetPageNotReadableYet",
                  {"meet_call.json"},
                  [](PollerRig& rig) {
                      rig.tree().node("meet-window").fail("AXChildren", kAXErrorCannotComplete);
                  },
                  [](std::int64_t t) { return std::vector{state(t, "meet", "unknown-layout")}; }},
        StateCase{"meetPageReadableAtLast",
                  {"meet_call.json"},
                  [](PollerRig& rig) {
                      rig.tree().node("meet-window").fail("AXChildren", kAXErrorCannotComplete);
                      rig.poll();
                      rig.tree().node("meet-window").heal("AXChildren");
                  },
                  [](std::int64_t t) {
                      return std::vector{state(t, "meet", "ok", {"Ana Lopez"}, true),
                                         roster(t, "meet", meetRoster)};
                  }},
        StateCase{"teamsPageNotReadableYet",
                  {"teams_call.json"},
                  [](PollerRig& rig) {
                      rig.tree().node("teams-call").fail("AXChildren", kAXErrorCannotComplete);
                  },
                  [](std::int64_t t) { return std::vector{state(t, nullptr, "no-meeting")}; }},
        StateCase{"meetWithUnknownMicrophones",
                  {"meet_call.json"},
                  [](PollerRig& rig) {
                      rig.tree().remove("meet-bo-mic");
                      rig.tree().node("meet-tile-me").children.pop_back();  // its mute icon
                  },
                  [](std::int64_t t) {
                      return std::vector{state(t, "meet", "ok", {"Ana Lopez"}, true),
                                         roster(t, "meet",
                                                {person("Ana Lopez", nullptr, nullptr),
                                                 person("Bo Chen", nullptr, nullptr),
                                                 person("Kai Moreno", nullptr, "self")})};
                  }}),
    [](const auto& info) { return info.param.name; });

TEST(PollerLookups, AnUntrustedPollAsksForNoApplicationAndChangesNothing) {
    PollerRig rig{"teams_call.json"};
    ASSERT_EQ(rig.poll(), teamsOk(rig.t()));
    rig.world.ax.trusted = false;
    const int requests = rig.world.ax.totalRequests();
    EXPECT_EQ(rig.poll(), std::vector{state(rig.t(), nullptr, "no-access")});
    EXPECT_EQ(rig.world.ax.totalRequests(), requests);
    EXPECT_EQ(rig.world.apps.lookups["com.microsoft.teams2"], 1);

    // The remembered window and root are still there; the roster comes again after a
    // poll that was not ok.
    rig.world.ax.trusted = true;
    EXPECT_EQ(rig.poll(), teamsOk(rig.t()));
    EXPECT_EQ(rig.world.ax.createdApplications, (std::vector<std::int32_t>{4101}));
}

TEST(PollerRoster, IsWrittenOnlyWhenItChangedOrAfterAPollThatWasNotOk) {
    PollerRig rig{"teams_call.json"};
    auto types = [&] {
        std::vector<std::string> result;
        for (const json& line : rig.poll()) result.push_back(line.at("type"));
        return result;
    };
    const std::vector<std::string> both = {"speaker-state", "speaker-roster"};
    const std::vector<std::string> stateOnly = {"speaker-state"};

    EXPECT_EQ(types(), both);
    EXPECT_EQ(types(), stateOnly);
    rig.tree().node("tile-bo").setText("AXTitle", "Bo Chen (Guest), unmuted, Context menu");
    EXPECT_EQ(types(), both);
    EXPECT_EQ(rig.lines.back().at("participants")[1], person("Bo Chen", false, "guest"));
    // An incomplete read neither reports nor forgets.
    rig.tree().node("stage").fail("AXChildren", kAXErrorCannotComplete);
    EXPECT_EQ(types(), stateOnly);
    rig.tree().node("stage").heal("AXChildren");
    EXPECT_EQ(types(), stateOnly);
    // Minimised and restored: the same roster again.
    rig.tree().node("teams-call").setMinimized(true);
    EXPECT_EQ(types(), stateOnly);
    rig.tree().node("teams-call").setMinimized(false);
    EXPECT_EQ(types(), both);
}

TEST(PollerApplications, GetANewRootAndWebAccessibilityForEveryProcess) {
    PollerRig rig{"teams_call.json", "meet_call.json"};
    using Write = FakeAccessibility::Write;
    rig.poll();
    rig.poll();
    EXPECT_EQ(rig.world.ax.createdApplications, (std::vector<std::int32_t>{4101, 5202}));
    EXPECT_EQ(rig.world.ax.writes, (std::vector<Write>{{"teams", "AXManualAccessibility", true},
                                                       {"teams", "AXEnhancedUserInterface", true},
                                                       {"chrome", "AXManualAccessibility", true}}));

    // Teams quits, then starts again as a new process.
    FakeApplication& teams = rig.tree().application("teams");
    teams.terminated = true;
    EXPECT_EQ(rig.poll().front(), state(rig.t(), "meet", "ok", {"Ana Lopez"}, true));
    teams.terminated = false;
    teams.pid = 4102;
    rig.clocks.advanceMicros(1'000'000);  // the new process's window is searched for
    EXPECT_EQ(rig.poll().front(), state(rig.t(), "meet", "ok", {"Ana Lopez"}, true));
    EXPECT_EQ(rig.world.ax.createdApplications, (std::vector<std::int32_t>{4101, 5202, 4102}));
    EXPECT_EQ(rig.world.ax.writes.size(), 5u);
    EXPECT_EQ(rig.world.ax.writes.back(), (Write{"teams", "AXEnhancedUserInterface", true}));
}

TEST(PollerApplications, TheFirstProcessThatIsStillRunningIsFollowed) {
    PollerRig rig{"teams_call.json"};
    rig.tree().applications.insert(rig.tree().applications.begin(),
                                   {"com.microsoft.teams2", 4000, true, "teams"});
    rig.poll();
    EXPECT_EQ(rig.world.ax.createdApplications, (std::vector<std::int32_t>{4101}));
}

TEST(PollerApplications, AProcessThatQuitAndCameBackGetsANewRoot) {
    PollerRig rig{"teams_call.json"};
    rig.poll();
    const FakeApplication teams = rig.tree().applications.front();
    rig.tree().applications.clear();
    EXPECT_EQ(rig.poll(), std::vector{state(rig.t(), "teams", "closed")});
    rig.tree().applications.push_back(teams);
    rig.clocks.advanceMicros(1'000'000);
    EXPECT_EQ(rig.poll(), teamsOk(rig.t()));
    EXPECT_EQ(rig.world.ax.createdApplications, (std::vector<std::int32_t>{4101, 4101}));
}

// How a browser that showed a Meet call comes to show a Teams web meeting.
struct BrowserSwitch {
    std::string name;
    std::function<void(FakeAXTree&)> toTeams;
};

void PrintTo(const BrowserSwitch& s, std::ostream* out) { *out << s.name; }

class PollerMeetThenTeams : public ::testing::TestWithParam<BrowserSwitch> {};

TEST_P(PollerMeetThenTeams, FollowsTheTeamsWebMeetingInTheSameBrowser) {
    PollerRig rig{"meet_call.json"};
    ASSERT_EQ(rig.poll().front(), state(rig.t(), "meet", "ok", {"Ana Lopez"}, true));

    GetParam().toTeams(rig.tree());
    // The running-application lookup now lists the browser as Teams too, as it does while
    // one of a browser's windows is titled "… | Microsoft Teams".
    rig.tree().applications.push_back({"com.microsoft.teams2", 5202, false, "chrome"});
    rig.clocks.advanceMicros(200'000);
    const std::vector<json> teams = {
        state(rig.t(), "teams", "ok", {"Ann Lee"}, true),
        roster(rig.t(), "teams",
               {person("Ann Lee", false, nullptr), person("Ben Ito", true, nullptr),
                person("Tova Kim", false, "self")})};
    EXPECT_EQ(rig.poll(), teams);
    rig.clocks.advanceMicros(200'000);
    EXPECT_EQ(rig.poll(), std::vector{state(rig.t(), "teams", "ok", {"Ann Lee"}, true)});
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PollerMeetThenTeams,
    ::testing::Values(
        BrowserSwitch{"meetWindowClosedTeamsWindowOpened",
                      [](FakeAXTree& tree) {
                          tree.remove("meet-window");
                          tree.addWindow("chrome",
                                         testing::fixtureNode("teams_web_meeting_window.json"));
                      }},
        BrowserSwitch{"sameWindowGoesToTeams",
                      [](FakeAXTree& tree) {
                          const json teams = testing::fixtureNode("teams_web_meeting_window.json");
                          tree.node("meet-window").setText("AXTitle", teams.at("title"));
                          tree.node("meet-window").setText("AXDocument", teams.at("document"));
                          tree.remove("grid");
                          for (const json& child : teams.at("children"))
                              tree.addChild("meet-window", child);
                      }},
        // Both windows stay; the Meet one is minimised.
        BrowserSwitch{"meetWindowMinimisedBesideTheTeamsWindow",
                      [](FakeAXTree& tree) {
                          tree.node("meet-window").setMinimized(true);
                          tree.addWindow("chrome",
                                         testing::fixtureNode("teams_web_meeting_window.json"));
                      }}),
    [](const auto& info) { return info.param.name; });

TEST(PollerLoop, BoundsTheMessagingTimeoutAndEndsBeforeTheFirstPollWhenStopped) {
    PollerRig rig{"teams_call.json"};
    rig.stop = true;
    rig.poller->run();
    EXPECT_EQ(rig.world.ax.messagingTimeouts, (std::vector<float>{0.5f}));
    EXPECT_TRUE(rig.world.apps.lookups.empty());
    EXPECT_TRUE(rig.lines.empty());
}

TEST(PollerLoop, AStopDuringAPollWritesNothingAndStartsNoFurtherPoll) {
    PollerRig rig({"teams_call.json"}, 500);
    rig.world.ax.onRequest = [&](const std::string& id, std::string_view attribute) {
        if (id == "tile-ana" && attribute == "AXTitle") rig.stop = true;  // the reader's walk
    };
    rig.poller->run();
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_EQ(rig.world.apps.lookups["com.microsoft.teams2"], 1);
    EXPECT_EQ(rig.clocks.sleptMicros.load(), 500'000u);  // the pause is still slept out
}

TEST(PollerLoop, PausesForTheRestOfTheIntervalAndNotAfterAnOverrun) {
    PollerRig rig({}, 1000);
    rig.world.ax.trusted = false;
    // How long each poll takes, charged while it writes its line.
    const std::vector<std::uint64_t> pollMs = {200, 1300, 0, 1000};
    std::vector<std::uint64_t> sleptAtLine;
    rig.onLine = [&](const json&) {
        sleptAtLine.push_back(rig.clocks.sleptMicros.load());
        rig.clocks.advanceMicros(pollMs.at(sleptAtLine.size() - 1) * 1000);
        if (sleptAtLine.size() == pollMs.size()) rig.stop = true;
    };
    const std::int64_t t0 = rig.t();
    rig.poller->run();

    sleptAtLine.push_back(rig.clocks.sleptMicros.load());
    std::vector<std::uint64_t> pausesMs;
    for (std::size_t i = 1; i < sleptAtLine.size(); ++i) {
        pausesMs.push_back((sleptAtLine[i] - sleptAtLine[i - 1]) / 1000);
    }
    EXPECT_EQ(pausesMs, (std::vector<std::uint64_t>{800, 0, 1000, 0}));
    std::vector<std::int64_t> starts;
    for (const json& line : rig.lines) starts.push_back(line.at("t").get<std::int64_t>() - t0);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 1000, 2300, 3300}));
}

// Clocks whose sleeps take real time.
struct SleepingClocks : Clocks {
    std::atomic<std::uint64_t> slept{0};
    double wallClockMsPrecise() override { return 1'700'000'000'000.0; }
    std::uint64_t monotonicNanos() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    void sleepMicros(std::uint32_t micros) override {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        slept += micros;
    }
};

TEST(PollerThread, StopCutsThePauseShortAndNoLineFollowsIt) {
    AXWorld world;
    world.ax.trusted = false;
    SleepingClocks clocks;
    std::atomic<int> lines{0};
    std::string threadName;
    auto poller = std::make_shared<SpeakerPoller>(
        5000, SpeakerPollerServices{world.ax, world.apps, clocks,
                                    [&](const StatusRecord&) { ++lines; }, [] { return false; },
                                    [&](const std::string& name) { threadName = name; }});
    poller->start();
    while (lines.load() == 0) std::this_thread::yield();
    poller->stop();
    poller->join();
    EXPECT_EQ(lines.load(), 1);
    EXPECT_LT(clocks.slept.load(), 5'000'000u);
    EXPECT_EQ(threadName, "tovik.speakers");
}

// Raises a flag when destroyed, publishing everything its owner's thread did before.
struct DestructionSignal {
    std::atomic<bool>& flag;
    ~DestructionSignal() { flag.store(true, std::memory_order_release); }
};

TEST(PollerThread, KeepsThePollerAliveWhileItRuns) {
    AXWorld world;
    world.ax.trusted = false;
    SleepingClocks clocks;
    std::atomic<int> lines{0};
    std::atomic<bool> destroyed{false};
    {
        auto poller = std::make_shared<SpeakerPoller>(
            50, SpeakerPollerServices{world.ax,
                                      world.apps,
                                      clocks,
                                      [&lines, signal = std::make_shared<DestructionSignal>(
                                                   destroyed)](const StatusRecord&) { ++lines; },
                                      [&] { return lines.load() >= 3; },
                                      {}});
        poller->start();
        poller->detach();
    }
    // The thread ends by itself after its third line, and only then lets the poller go.
    while (!destroyed.load(std::memory_order_acquire)) std::this_thread::yield();
    EXPECT_EQ(lines.load(), 3);
}

}  // namespace
}  // namespace tovik
