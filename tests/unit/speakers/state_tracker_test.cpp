#include "core/ax/state_tracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace tovik;

namespace {

constexpr auto teams = MeetingApp::teams;
constexpr auto meet = MeetingApp::meet;

struct Poll {
    bool trusted;
    std::vector<WindowObservation> observations;
    StateReport expected;
};

void runPolls(const std::vector<Poll>& polls) {
    StateTracker tracker;
    for (std::size_t i = 0; i < polls.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i));
        EXPECT_EQ(tracker.update(polls[i].trusted, polls[i].observations), polls[i].expected);
    }
}

const WindowObservation teamsVisible{teams, false};
const WindowObservation teamsMinimized{teams, true};
const WindowObservation meetVisible{meet, false};
const WindowObservation meetMinimized{meet, true};

}  // namespace

TEST(StateTracker, NoAccessThenNoMeeting) {
    runPolls({
        {false, {teamsVisible}, {std::nullopt, WindowState::noAccess}},
        {true, {}, {std::nullopt, WindowState::noMeeting}},
    });
}

TEST(StateTracker, StaysWithTheAppLastFollowedOk) {
    runPolls({
        {true, {teamsVisible}, {teams, WindowState::ok}},
        {true, {teamsVisible, meetVisible}, {teams, WindowState::ok}},
        {true, {teamsMinimized, meetVisible}, {meet, WindowState::ok}},
        {true, {teamsVisible, meetVisible}, {meet, WindowState::ok}},
    });
}

TEST(StateTracker, BothVisibleFirstStartsWithTeams) {
    runPolls({{true, {teamsVisible, meetVisible}, {teams, WindowState::ok}}});
}

TEST(StateTracker, AllMinimizedPrefersLastOkApp) {
    runPolls({
        {true, {teamsMinimized, meetMinimized}, {teams, WindowState::minimized}},
        {true, {meetVisible}, {meet, WindowState::ok}},
        {true, {teamsMinimized, meetMinimized}, {meet, WindowState::minimized}},
    });
}

TEST(StateTracker, ClosedAfterAWindowWasSeen) {
    runPolls({
        {true, {meetVisible}, {meet, WindowState::ok}},
        {true, {meetMinimized}, {meet, WindowState::minimized}},
        {true, {}, {meet, WindowState::closed}},
        {false, {}, {std::nullopt, WindowState::noAccess}},
        {true, {}, {meet, WindowState::closed}},
    });
}

TEST(StateTracker, MinimizedFromTheStartNeverBecomesLastOk) {
    // Meet was only ever minimised, so when Teams and Meet are both minimised later the
    // first in finder order (Teams) is chosen, not Meet.
    runPolls({
        {true, {meetMinimized}, {meet, WindowState::minimized}},
        {true, {}, {meet, WindowState::closed}},
        {true, {teamsMinimized, meetMinimized}, {teams, WindowState::minimized}},
    });
}

TEST(WindowStateText, NamesOnTheWire) {
    const std::pair<WindowState, const char*> states[] = {
        {WindowState::ok, "ok"},
        {WindowState::minimized, "minimized"},
        {WindowState::closed, "closed"},
        {WindowState::noMeeting, "no-meeting"},
        {WindowState::noAccess, "no-access"},
        {WindowState::unknownLayout, "unknown-layout"},
    };
    for (const auto& [state, name] : states) {
        EXPECT_EQ(textValue(state), name);
        EXPECT_EQ(windowStateFromText(name), state);
        EXPECT_EQ(StateReport({teams, state}).ok(), state == WindowState::ok);
    }
    EXPECT_EQ(windowStateFromText("noMeeting"), std::nullopt);
    EXPECT_EQ(windowStateFromText("OK"), std::nullopt);

    EXPECT_EQ(textValue(teams), "teams");
    EXPECT_EQ(textValue(meet), "meet");
    EXPECT_EQ(meetingAppFromText("meet"), meet);
    EXPECT_EQ(meetingAppFromText("teams"), teams);
    EXPECT_EQ(meetingAppFromText("zoom"), std::nullopt);
}
