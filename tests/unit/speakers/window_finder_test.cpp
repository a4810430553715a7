#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ax_world.h"
#include "core/ax/meet_window_finder.h"
#include "core/ax/teams_window_finder.h"

namespace tovik {
namespace {

using nlohmann::json;
using testing::AXWorld;
using testing::chain;
using testing::fails;
using testing::Nodes;

// What a finder answered, as node id and minimised flag; "" for no window.
struct Seen {
    std::string id;
    bool minimized = false;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* out) {
    *out << (s.id.empty() ? "none" : s.id) << (s.minimized ? " (minimised)" : "");
}

Seen seen(const std::optional<FoundWindow>& found) {
    if (!found) return {};
    return {FakeAccessibility::idOf(found->element), found->minimized};
}

json app(const std::string& id, const std::string& identifier, const Nodes& windows) {
    return {{"applications",
             json::array(
                 {{{"id", id}, {"identifier", identifier}, {"pid", 1}, {"windows", windows}}})}};
}

json window(const std::string& id, const std::string& title, bool minimized = false) {
    return {{"id", id}, {"title", title}, {"minimized", minimized}};
}

// --- Meet ---

struct MeetCase {
    std::string name;
    Nodes windows;
    Seen expected;
};

class MeetFinderChooses : public ::testing::TestWithParam<MeetCase> {};

TEST_P(MeetFinderChooses, TheFirstVisibleWindowTitledMeet) {
    const MeetCase& c = GetParam();
    AXWorld w;
    w.tree.load(app("chrome", "com.google.Chrome", c.windows));
    MeetWindowFinder finder(w.ax);
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), c.expected);
}

json failingTitle(const std::string& id) {
    return {{"id", id}, {"fail", fails("AXTitle", kAXErrorCannotComplete)}};
}

json failingFlag(const std::string& id, const std::string& title) {
    return {{"id", id}, {"title", title}, {"fail", fails("AXMinimized")}};
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MeetFinderChooses,
    ::testing::Values(MeetCase{"meetBeforeInbox",
                               {window("a", "Meet – abc-defg-hij"), window("b", "Inbox")},
                               {"a", false}},
                      MeetCase{
                          "prefixIsExactAndCaseSensitive",
                          {window("a", "Google Meet"), window("b", "meet – abc"), window("c", "")},
                          {}},
                      MeetCase{"visibleAfterMinimised",
                               {window("a", "Meet – one", true), window("b", "Meet – two")},
                               {"b", false}},
                      MeetCase{"allMinimised",
                               {window("a", "Meet – one", true), window("b", "Meet – two", true)},
                               {"a", true}},
                      MeetCase{"unreadableFlagCountsAsMinimised",
                               {failingFlag("a", "Meet – one"), window("b", "Meet – two")},
                               {"b", false}},
                      MeetCase{"failedTitleBesideACandidate",
                               {failingTitle("a"), window("b", "Meet – two")},
                               {"b", false}},
                      MeetCase{"noWindows", {}, {}},
                      // Teams web meetings start like Meet titles but belong to Teams.
                      MeetCase{"teamsWebWindowsAreNotMeet",
                               {window("a", "Meeting with Ann | Microsoft Teams"),
                                window("b", "Meeting with Ann | Microsoft Teams - Chromium"),
                                window("c", "Meet | Microsoft Teams")},
                               {}},
                      MeetCase{"minimisedMeetBesideAVisibleTeamsMeeting",
                               {window("a", "Meeting with Ann | Microsoft Teams - Chromium"),
                                window("b", "Meet - abc-defg-hij - Chromium", true)},
                               {"b", true}},
                      MeetCase{"meetAfterATeamsMeeting",
                               {window("a", "Meeting with Ann | Microsoft Teams"),
                                window("b", "Meet - abc-defg-hij - Microsoft Edge")},
                               {"b", false}}),
    [](const auto& info) { return info.param.name; });

// How a poll's read can fail for the Meet finder.
struct MeetFailure {
    std::string name;
    std::string node;
    std::string attribute;
};

class MeetFinderGrace : public ::testing::TestWithParam<MeetFailure> {};

TEST_P(MeetFinderGrace, AnswersTheOldWindowForTwoFailedPollsThenNothing) {
    const MeetFailure& c = GetParam();
    AXWorld w;
    w.tree.load(app("chrome", "com.google.Chrome", {window("meet", "Meet – abc-defg-hij")}));
    MeetWindowFinder finder(w.ax);
    ASSERT_EQ(seen(finder.find(w.el("chrome"), 0)), (Seen{"meet", false}));

    w.tree.node(c.node).fail(c.attribute, kAXErrorCannotComplete);
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), (Seen{"meet", false}));
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), (Seen{"meet", false}));
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), Seen{});
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), Seen{});

    // A successful read finds afresh, and restores the grace.
    w.tree.node(c.node).heal(c.attribute);
    w.tree.node("meet").setMinimized(true);
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), (Seen{"meet", true}));
    w.tree.node(c.node).fail(c.attribute, kAXErrorCannotComplete);
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), (Seen{"meet", true}));
}

INSTANTIATE_TEST_SUITE_P(Reads, MeetFinderGrace,
                         ::testing::Values(MeetFailure{"windowList", "chrome", "AXWindows"},
                                           MeetFailure{"onlyTitle", "meet", "AXTitle"}),
                         [](const auto& info) { return info.param.name; });

TEST(MeetFinderReset, ForgetsTheWindowAndTheGrace) {
    AXWorld w;
    w.tree.load(app("chrome", "com.google.Chrome", {window("meet", "Meet – abc-defg-hij")}));
    MeetWindowFinder finder(w.ax);
    ASSERT_TRUE(finder.find(w.el("chrome"), 0));
    finder.reset();
    w.tree.node("chrome").fail("AXWindows", kAXErrorFailure);
    EXPECT_EQ(seen(finder.find(w.el("chrome"), 0)), Seen{});
}

TEST(MeetFinderTeamsWeb, ATeamsMeetingThatReplacesTheMeetCallIsTeamsAlone) {
    AXWorld w{"meet_call.json"};
    MeetWindowFinder meet(w.ax);
    TeamsWindowFinder teams(w.ax);
    ASSERT_EQ(seen(meet.find(w.el("chrome"), 0)), (Seen{"meet-window", false}));

    w.tree.remove("meet-window");
    w.tree.addWindow("chrome", testing::fixtureNode("teams_web_meeting_window.json"));
    // No window at once (a successful read, not a failed one answered from the grace).
    EXPECT_EQ(seen(meet.find(w.el("chrome"), 200)), Seen{});
    EXPECT_EQ(seen(teams.find(w.el("chrome"), 200)), (Seen{"web-teams-meeting", false}));
}

// --- Teams ---

json tile(const std::string& id, const std::string& title) {
    return {{"id", id}, {"role", "AXMenuItem"}, {"title", title}};
}

json teamsWindow(const std::string& id, const Nodes& children, bool minimized = false) {
    return {{"id", id}, {"minimized", minimized}, {"children", children}};
}

// Teams with a chat window (a menu item that is no tile) and a call window with one tile.
json teamsDesktop() {
    return app(
        "teams", "com.microsoft.teams2",
        {teamsWindow("chat", {tile("new-chat", "New chat")}),
         teamsWindow("call",
                     {{{"id", "stage"},
                       {"children", Nodes{tile("ana", "Ana Lopez, muted, Context menu")}}}})});
}

TEST(TeamsFinder, FindsTheWindowWithTilesAndRechecksItWithoutSearching) {
    AXWorld w(teamsDesktop());
    TeamsWindowFinder finder(w.ax);
    EXPECT_EQ(seen(finder.find(w.el("teams"), 0)), (Seen{"call", false}));
    // Not a second since the search, yet the remembered window is answered.
    const int flagsRead = w.ax.requestCount("AXMinimized");
    EXPECT_EQ(seen(finder.find(w.el("teams"), 250)), (Seen{"call", false}));
    EXPECT_EQ(w.ax.requestCount("AXMinimized"), flagsRead + 1);  // the remembered one only
}

TEST(TeamsFinder, NeverDiscoversAMinimisedWindow) {
    AXWorld w(teamsDesktop());
    w.tree.node("call").setMinimized(true);
    TeamsWindowFinder finder(w.ax);
    EXPECT_EQ(seen(finder.find(w.el("teams"), 0)), Seen{});
}

TEST(TeamsFinder, ReportsARememberedWindowMinimisedWithoutTileTests) {
    AXWorld w(teamsDesktop());
    TeamsWindowFinder finder(w.ax);
    ASSERT_EQ(seen(finder.find(w.el("teams"), 0)), (Seen{"call", false}));
    w.tree.node("call").setMinimized(true);
    w.tree.remove("ana");  // would count as tileless if it were looked at
    const int childReads = w.ax.requestCount("AXChildren");
    for (std::int64_t t : {250, 500, 750, 1000, 1250}) {
        EXPECT_EQ(seen(finder.find(w.el("teams"), t)), (Seen{"call", true})) << t;
    }
    EXPECT_EQ(w.ax.requestCount("AXChildren"), childReads);

    w.tree.node("call").setMinimized(false);
    w.tree.addChild("stage", tile("bo", "Bo Chen, Context menu"));
    EXPECT_EQ(seen(finder.find(w.el("teams"), 1500)), (Seen{"call", false}));
}

struct TilelessCase {
    std::string name;
    std::int64_t thirdPollMs;
    bool otherWindowHasTiles;
    Seen third;
};

class TeamsFinderTileless : public ::testing::TestWithParam<TilelessCase> {};

TEST_P(TeamsFinderTileless, KeepsTheWindowForTwoPollsAndSearchesOnTheThirdWhenDue) {
    const TilelessCase& c = GetParam();
    AXWorld w(teamsDesktop());
    TeamsWindowFinder finder(w.ax);
    ASSERT_EQ(seen(finder.find(w.el("teams"), 0)), (Seen{"call", false}));
    w.tree.remove("ana");
    if (c.otherWindowHasTiles) w.tree.addChild("chat", tile("kai", "Kai Moreno, Context menu"));
    EXPECT_EQ(seen(finder.find(w.el("teams"), 200)), (Seen{"call", false}));
    EXPECT_EQ(seen(finder.find(w.el("teams"), 400)), (Seen{"call", false}));
    EXPECT_EQ(seen(finder.find(w.el("teams"), c.thirdPollMs)), c.third);
}

INSTANTIATE_TEST_SUITE_P(Cases, TeamsFinderTileless,
                         ::testing::Values(TilelessCase{"searchNotDue", 600, true, {}},
                                           TilelessCase{"searchFindsNothing", 1000, false, {}},
                                           TilelessCase{
                                               "searchFindsAnother", 1000, true, {"chat", false}}),
                         [](const auto& info) { return info.param.name; });

TEST(TeamsFinder, APollWithTilesStartsTheTilelessCountAgain) {
    AXWorld w(teamsDesktop());
    TeamsWindowFinder finder(w.ax);
    ASSERT_TRUE(finder.find(w.el("teams"), 0));
    w.tree.node("ana").setText("AXTitle", "Ana Lopez");  // no hint: no tile
    EXPECT_TRUE(finder.find(w.el("teams"), 200));
    EXPECT_TRUE(finder.find(w.el("teams"), 400));
    w.tree.node("ana").setText("AXTitle", "Ana Lopez, context menu");
    EXPECT_TRUE(finder.find(w.el("teams"), 600));
    w.tree.node("ana").setText("AXTitle", "Ana Lopez");
    EXPECT_TRUE(finder.find(w.el("teams"), 800));
    EXPECT_TRUE(finder.find(w.el("teams"), 1000));
    EXPECT_FALSE(finder.find(w.el("teams"), 1200));
}

TEST(TeamsFinder, SearchesAtMostOncePerSecondWhileNothingIsRemembered) {
    AXWorld w(teamsDesktop());
    w.tree.remove("ana");
    TeamsWindowFinder finder(w.ax);
    ASSERT_FALSE(finder.find(w.el("teams"), 10'000));  // searched, nothing found
    w.tree.addChild("stage", tile("ana", "Ana Lopez, muted, Context menu"));
    // Polls 250 ms apart: only every fourth one searches.
    std::vector<std::string> answers;
    for (std::int64_t t = 10'250; t <= 11'000; t += 250)
        answers.push_back(seen(finder.find(w.el("teams"), t)).id);
    EXPECT_EQ(answers, (std::vector<std::string>{"", "", "", "call"}));
}

TEST(TeamsFinder, AClockThatWentBackPermitsASearch) {
    AXWorld w(teamsDesktop());
    w.tree.remove("ana");
    TeamsWindowFinder finder(w.ax);
    ASSERT_FALSE(finder.find(w.el("teams"), 10'000));
    w.tree.addChild("stage", tile("ana", "Ana Lopez, muted, Context menu"));
    EXPECT_EQ(seen(finder.find(w.el("teams"), 9'000)), (Seen{"call", false}));
}

TEST(TeamsFinder, AFailedWindowListKeepsTheWindowForTwoPolls) {
    AXWorld w(teamsDesktop());
    TeamsWindowFinder finder(w.ax);
    ASSERT_TRUE(finder.find(w.el("teams"), 0));
    w.tree.node("call").setMinimized(true);
    ASSERT_EQ(seen(finder.find(w.el("teams"), 200)), (Seen{"call", true}));

    w.tree.node("teams").fail("AXWindows", kAXErrorCannotComplete);
    EXPECT_EQ(seen(finder.find(w.el("teams"), 400)), (Seen{"call", true}));
    EXPECT_EQ(seen(finder.find(w.el("teams"), 600)), (Seen{"call", true}));
    EXPECT_EQ(seen(finder.find(w.el("teams"), 800)), Seen{});

    // Forgotten: with the list back, only a due search finds the window again.
    w.tree.node("teams").heal("AXWindows");
    w.tree.node("call").setMinimized(false);
    EXPECT_EQ(seen(finder.find(w.el("teams"), 900)), Seen{});
    EXPECT_EQ(seen(finder.find(w.el("teams"), 1000)), (Seen{"call", false}));
}

TEST(TeamsFinder, AWindowThatLeftTheListIsForgottenAtOnce) {
    AXWorld w(teamsDesktop());
    TeamsWindowFinder finder(w.ax);
    ASSERT_TRUE(finder.find(w.el("teams"), 0));
    w.tree.remove("call");
    EXPECT_FALSE(finder.find(w.el("teams"), 200));
    // Back under the same identity: not remembered any more, so it waits for a search.
    w.tree.addWindow("teams", teamsWindow("call", {tile("ana", "Ana Lopez, muted, Context menu")}));
    EXPECT_FALSE(finder.find(w.el("teams"), 400));
    EXPECT_TRUE(finder.find(w.el("teams"), 1000));
}

TEST(TeamsFinder, ResetDoesNotPermitAnEarlySearch) {
    AXWorld w(teamsDesktop());
    TeamsWindowFinder finder(w.ax);
    ASSERT_TRUE(finder.find(w.el("teams"), 5'000));
    finder.reset();
    EXPECT_FALSE(finder.find(w.el("teams"), 5'400));
    EXPECT_FALSE(finder.find(w.el("teams"), 5'999));
    EXPECT_TRUE(finder.find(w.el("teams"), 6'000));
}

struct TileCase {
    std::string name;
    json element;  // placed directly under the window, at level 1
    bool tile;
};

class ContainsTile : public ::testing::TestWithParam<TileCase> {};

TEST_P(ContainsTile, FindsAMenuItemWithAHintInItsTitle) {
    const TileCase& c = GetParam();
    AXWorld w;
    w.tree.load(app("teams", "com.microsoft.teams2", {teamsWindow("win", {c.element})}));
    EXPECT_EQ(TeamsWindowFinder::containsTile(w.ax, w.el("win")), c.tile);
}

const std::string anaTile = "Ana Lopez, muted, Context menu";

INSTANTIATE_TEST_SUITE_P(
    Trees, ContainsTile,
    ::testing::Values(
        TileCase{"atLevel5", chain(4, tile("t", anaTile)), true},
        TileCase{"atLevel70", chain(69, tile("t", anaTile)), true},
        TileCase{"atLevel71", chain(70, tile("t", anaTile)), false},
        TileCase{"selfHintUpperCase", tile("t", "MYSELF VIDEO, Kai Moreno"), true},
        TileCase{"noHint", tile("t", "Ana Lopez, muted"), false},
        TileCase{"hintOnAnotherRole", {{"role", "AXButton"}, {"title", anaTile}}, false},
        TileCase{
            "belowAMenuItemWithoutHint",
            {{"role", "AXMenuItem"}, {"title", "More"}, {"children", Nodes{tile("t", anaTile)}}},
            true},
        TileCase{"unreadableTitle", {{"role", "AXMenuItem"}, {"fail", fails("AXTitle")}}, false},
        TileCase{"unreadableBranchBesideATile",
                 {{"role", "AXGroup"},
                  {"children", Nodes{{{"fail", fails("AXChildren")}}, tile("t", anaTile)}}},
                 true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovik
