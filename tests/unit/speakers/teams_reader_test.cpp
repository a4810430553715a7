#include "core/teams/teams_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ax_world.h"
#include "printers.h"

namespace tovik {
namespace {

using nlohmann::json;
using testing::AXWorld;
using testing::chain;
using testing::fails;
using testing::Nodes;
using Roster = std::vector<Participant>;

const std::string self = "self";
const std::string guest = "guest";

TEST(TeamsReader, ReadsTheCallWindowOfTheFixture) {
    AXWorld w{"teams_call.json"};
    TeamsReader reader(w.ax);
    const ReaderResult result = reader.read(w.el("teams-call"));
    EXPECT_EQ(result.speaking, (std::vector<std::string>{"Ana Lopez"}));
    EXPECT_TRUE(result.selfExcluded);
    EXPECT_TRUE(result.layoutRecognised);
    EXPECT_EQ(result.roster, (Roster{{"Ana Lopez", false, std::nullopt},
                                     {"Bo Chen", true, guest},
                                     {"Kai Moreno", true, self}}));
}

TEST(TeamsReader, AWindowWithoutTilesGivesNoRoster) {
    AXWorld w{"teams_call.json"};
    TeamsReader reader(w.ax);
    EXPECT_EQ(reader.read(w.el("teams-chat")), ReaderResult());
}

json tile(const std::string& title, const Nodes& children = {}) {
    return {{"role", "AXMenuItem"}, {"title", title}, {"children", children}};
}

// Teams with a window "win" holding `element` directly below it, at level 1.
json windowWith(const json& element) {
    return {{"applications",
             Nodes{{{"id", "teams"},
                    {"identifier", "com.microsoft.teams2"},
                    {"pid", 1},
                    {"windows", Nodes{{{"id", "win"}, {"children", Nodes{element}}}}}}}}};
}

struct ShapeCase {
    std::string name;
    json element;
    std::vector<std::string> speaking;
    Roster roster;
};

class TeamsReaderShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TeamsReaderShapes, FindTilesAndSpeakersWithinTheirDepths) {
    const ShapeCase& c = GetParam();
    AXWorld w(windowWith(c.element));
    TeamsReader reader(w.ax);
    const ReaderResult result = reader.read(w.el("win"));
    EXPECT_EQ(result.speaking, c.speaking);
    EXPECT_EQ(result.roster.value_or(Roster{}), c.roster);
}

const std::string ana = "Ana Lopez, unmuted, Context menu";
const json speakingFrame = {{"classes", {"vdi-frame-occlusion"}}};

INSTANTIATE_TEST_SUITE_P(
    Trees, TeamsReaderShapes,
    ::testing::Values(
        ShapeCase{"tileAtLevel70", chain(69, tile(ana)), {}, {{"Ana Lopez", false, std::nullopt}}},
        ShapeCase{"tileAtLevel71", chain(70, tile(ana)), {}, {}},
        ShapeCase{"speakingClassOnTheTile",
                  {{"role", "AXMenuItem"}, {"title", ana}, {"classes", {"vdi-frame-occlusion"}}},
                  {"Ana Lopez"},
                  {{"Ana Lopez", false, std::nullopt}}},
        ShapeCase{"speakingClassAtLevel15",
                  tile(ana, {chain(14, speakingFrame)}),
                  {"Ana Lopez"},
                  {{"Ana Lopez", false, std::nullopt}}},
        ShapeCase{"speakingClassAtLevel16",
                  tile(ana, {chain(15, speakingFrame)}),
                  {},
                  {{"Ana Lopez", false, std::nullopt}}},
        ShapeCase{"aTileInsideATileCountsOnce",
                  tile(ana, {tile("Bo Chen, muted, Context menu")}),
                  {},
                  {{"Ana Lopez", false, std::nullopt}}},
        ShapeCase{"aMenuItemThatIsNoTileIsSearchedBelow",
                  tile("More options", {tile(ana)}),
                  {},
                  {{"Ana Lopez", false, std::nullopt}}},
        ShapeCase{"anUnreadableClassListInTheSpeakingSearchIsHarmless",
                  tile(ana, {{{"fail", fails("AXDOMClassList")}}, speakingFrame}),
                  {"Ana Lopez"},
                  {{"Ana Lopez", false, std::nullopt}}}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
    std::string name;
    json failing;  // an element beside the group that holds the two tiles
};

class TeamsReaderFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TeamsReaderFailures, SkipTheBranchAndDropTheRosterOnly) {
    const FailureCase& c = GetParam();
    AXWorld w(windowWith(
        {{"children",
          {c.failing,
           {{"children",
             {tile("Myself video, Kai Moreno, muted"), tile(ana, {speakingFrame})}}}}}}));
    TeamsReader reader(w.ax);
    const ReaderResult result = reader.read(w.el("win"));
    EXPECT_EQ(result.speaking, (std::vector<std::string>{"Ana Lopez"}));
    EXPECT_TRUE(result.selfExcluded);
    EXPECT_FALSE(result.roster.has_value());
    EXPECT_TRUE(result.layoutRecognised);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, TeamsReaderFailures,
    ::testing::Values(FailureCase{"role",
                                  {{"fail", fails("AXRole", kAXErrorCannotComplete)},
                                   {"children", Nodes{tile(ana)}}}},
                      FailureCase{"menuItemTitle",
                                  {{"role", "AXMenuItem"}, {"fail", fails("AXTitle")}}},
                      FailureCase{"children", {{"fail", fails("AXChildren")}}}),
    [](const auto& info) { return info.param.name; });

TEST(TeamsReader, RemembersTheSelfTileWhileTheWindowStaysTheSame) {
    AXWorld w{"teams_call.json"};
    w.tree.addWindow("teams", {{"id", "other"}, {"children", Nodes{tile(ana)}}});
    TeamsReader reader(w.ax);
    auto selfRoles = [&](const std::string& window) {
        std::vector<std::string> names;
        for (const Participant& p : reader.read(w.el(window)).roster.value_or(Roster{})) {
            if (p.role == self) names.push_back(p.name);
        }
        return names;
    };
    ASSERT_EQ(selfRoles("teams-call"), (std::vector<std::string>{"Kai Moreno"}));
    // The title lost its prefix: the same element is still the user's own.
    w.tree.node("tile-self").setText("AXTitle", "Kai Moreno, muted, Context menu");
    EXPECT_EQ(selfRoles("teams-call"), (std::vector<std::string>{"Kai Moreno"}));
    // Another window read in between starts without a remembered self tile.
    EXPECT_EQ(selfRoles("other"), (std::vector<std::string>{}));
    EXPECT_EQ(selfRoles("teams-call"), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace tovik
