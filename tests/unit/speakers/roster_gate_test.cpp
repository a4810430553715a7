#include "core/speakers/roster_gate.h"

#include <gtest/gtest.h>

#include "tests/unit/speakers/printers.h"

#include "core/speakers/layout_verdict.h"

using namespace tovik;

namespace {

using Roster = std::vector<Participant>;
const StateReport okTeams{MeetingApp::teams, WindowState::ok};
const StateReport minimizedTeams{MeetingApp::teams, WindowState::minimized};
const StateReport unknownTeams{MeetingApp::teams, WindowState::unknownLayout};

struct Step {
    StateReport report;
    std::optional<Roster> roster;
    std::optional<Roster> expected;
};

void runSteps(const std::vector<Step>& steps) {
    RosterGate gate;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i));
        EXPECT_EQ(gate.next(steps[i].report, steps[i].roster), steps[i].expected);
    }
}

const Roster ann{{"Ann", true, std::nullopt}};
const Roster annUnmuted{{"Ann", false, std::nullopt}};

}  // namespace

TEST(RosterGate, EmptyRosterIsReportedOnceAndAgainAfterANonOkPoll) {
    runSteps({
        {okTeams, Roster{}, Roster{}},
        {okTeams, Roster{}, std::nullopt},
        {minimizedTeams, Roster{}, std::nullopt},
        {okTeams, Roster{}, Roster{}},
    });
}

TEST(RosterGate, NoRosterNeitherReportsNorForgets) {
    runSteps({
        {okTeams, ann, ann},
        {okTeams, std::nullopt, std::nullopt},
        {okTeams, ann, std::nullopt},
    });
}

TEST(RosterGate, AnyChangeIsReported) {
    runSteps({
        {okTeams, ann, ann},
        {okTeams, annUnmuted, annUnmuted},
        {okTeams, Roster{{"Ann", false, "guest"}}, Roster{{"Ann", false, "guest"}}},
        {unknownTeams, ann, std::nullopt},
        {okTeams, Roster{{"Ann", false, "guest"}}, Roster{{"Ann", false, "guest"}}},
    });
}

TEST(LayoutVerdict, OnlyAnOkReportBecomesUnknownLayout) {
    EXPECT_EQ(applyLayout(okTeams, false), unknownTeams);
    EXPECT_EQ(applyLayout(okTeams, true), okTeams);
    EXPECT_EQ(applyLayout(minimizedTeams, false), minimizedTeams);
    const StateReport noAccess{std::nullopt, WindowState::noAccess};
    EXPECT_EQ(applyLayout(noAccess, false), noAccess);
}

TEST(LayoutVerdict, SpeakersOnlyWhenOk) {
    const std::vector<std::string> speaking{"Ann", "bob"};
    EXPECT_EQ(reportedSpeaking(okTeams, speaking), speaking);
    EXPECT_TRUE(reportedSpeaking(minimizedTeams, speaking).empty());
    EXPECT_TRUE(reportedSpeaking(unknownTeams, speaking).empty());
}
