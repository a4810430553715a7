#include "core/meet/meet_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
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
const std::optional<std::string> noRole;

TEST(MeetReader, ReadsTheMeetingOfTheFixture) {
    AXWorld w{"meet_call.json"};
    MeetReader reader(w.ax);
    const ReaderResult result = reader.read(w.el("meet-window"));
    EXPECT_TRUE(result.layoutRecognised);
    EXPECT_EQ(result.speaking, (std::vector<std::string>{"Ana Lopez"}));
    EXPECT_TRUE(result.selfExcluded);
    EXPECT_EQ(result.roster, (Roster{{"Ana Lopez", false, noRole},
                                     {"Bo Chen", true, noRole},
                                     {"Kai Moreno", true, self}}));
}

json text(const std::string& value) { return {{"role", "AXStaticText"}, {"value", value}}; }

json tileRoot(const Nodes& children, std::vector<std::string> classes = {"dkjMxf"}) {
    return {{"role", "AXGroup"}, {"classes", classes}, {"children", children}};
}

// A Meet window holding `elements` directly below it, at level 1, then a speaking tile
// "Ana Lopez" and, withSelf, the user's own tile "Me", marked by its Reframe button: the
// layout is recognised and the user's tile located.
json pageWith(const Nodes& elements, bool withSelf = true) {
    Nodes children = elements;
    children.push_back(tileRoot({text("Ana Lopez")}, {"dkjMxf", "kssMZb"}));
    if (withSelf) {
        children.push_back(
            tileRoot({text("Me"), {{"role", "AXButton"}, {"description", "Reframe"}}}));
    }
    return {{"applications",
             Nodes{{{"id", "chrome"},
                    {"identifier", "com.google.Chrome"},
                    {"pid", 1},
                    {"windows", Nodes{{{"id", "win"},
                                       {"document", "https://meet.google.com/abc-defg-hij"},
                                       {"children", children}}}}}}}};
}

struct ShapeCase {
    std::string name;
    Nodes elements;
    std::optional<Roster> roster;
};

class MeetReaderShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MeetReaderShapes, ReadTilesWithinTheirDepths) {
    const ShapeCase& c = GetParam();
    AXWorld w(pageWith(c.elements));
    MeetReader reader(w.ax);
    EXPECT_EQ(reader.read(w.el("win")).roster, c.roster);
}

const Participant ana{"Ana Lopez", std::nullopt, noRole};
const Participant me{"Me", std::nullopt, self};
// The same two once some tile showed the muted icon.
const Participant anaUnmuted{"Ana Lopez", false, noRole};
const Participant meUnmuted{"Me", false, self};
const json muteIcon = {{"role", "AXImage"}, {"classes", {"FTMc0c"}}};
const json kaiHinted =
    tileRoot({text("Kai Moreno"), text("Others might still see your full video")});

INSTANTIATE_TEST_SUITE_P(
    Trees, MeetReaderShapes,
    ::testing::Values(
        ShapeCase{"tileRootAtLevel60",
                  {chain(59, tileRoot({text("Bo")}))},
                  Roster{ana, {"Bo", std::nullopt, noRole}, me}},
        ShapeCase{"tileRootAtLevel61", {chain(60, tileRoot({text("Bo")}))}, Roster{ana, me}},
        ShapeCase{"muteIconAtLevel12",
                  {tileRoot({text("Bo"), chain(11, muteIcon)})},
                  Roster{anaUnmuted, {"Bo", true, noRole}, meUnmuted}},
        ShapeCase{"muteIconAtLevel13",
                  {tileRoot({text("Bo"), chain(12, muteIcon)})},
                  Roster{ana, {"Bo", std::nullopt, noRole}, me}},
        ShapeCase{"muteIconOnTheRoot",
                  {tileRoot({text("Bo")}, {"dkjMxf", "FTMc0c"})},
                  Roster{anaUnmuted, {"Bo", true, noRole}, meUnmuted}},
        ShapeCase{"presentationHidesItsSubtree",
                  {tileRoot({text("Bo Chen (Presentation)"), tileRoot({text("Cy")})})},
                  Roster{ana, me}},
        ShapeCase{"onlySelfSentences",
                  {tileRoot({text("You might see more of your background")})},
                  Roster{ana, me}},
        ShapeCase{"emptyTextIsSkipped",
                  {tileRoot({text(""), text(" Bo \n")})},
                  Roster{ana, {"Bo", std::nullopt, noRole}, me}},
        ShapeCase{"failedClassListOutsideTiles",
                  {{{"fail", fails("AXDOMClassList")}, {"children", Nodes{kaiHinted}}}},
                  std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(MeetReader, AFailedRoleStillLetsTheElementBeRead) {
    // Bo's name lies below the element whose role failed; the tile shows him speaking.
    AXWorld w(pageWith(
        {tileRoot({{{"id", "broken"}, {"fail", fails("AXRole")}, {"children", Nodes{text("Bo")}}}},
                  {"dkjMxf", "kssMZb"})}));
    std::vector<std::string> brokenReads;
    w.ax.onRequest = [&](const std::string& id, std::string_view attribute) {
        if (id == "broken") brokenReads.emplace_back(attribute);
    };
    MeetReader reader(w.ax);
    const ReaderResult result = reader.read(w.el("win"));
    EXPECT_EQ(brokenReads, (std::vector<std::string>{"AXRole", "AXDOMClassList", "AXChildren"}));
    EXPECT_EQ(result.speaking, (std::vector<std::string>{"Ana Lopez", "Bo"}));
    EXPECT_FALSE(result.roster.has_value());
}

struct HintCase {
    std::string name;
    json element;  // inside the tile of "Kai Moreno"
};

class MeetReaderSelfHints : public ::testing::TestWithParam<HintCase> {};

TEST_P(MeetReaderSelfHints, MarkTheTileAsTheUsersOwn) {
    const HintCase& c = GetParam();
    AXWorld w(pageWith({tileRoot({text("Kai Moreno"), c.element})}, false));
    MeetReader reader(w.ax);
    const ReaderResult result = reader.read(w.el("win"));
    ASSERT_TRUE(result.roster.has_value()) << "unrecognised or incomplete";
    EXPECT_EQ(*result.roster, (Roster{ana, {"Kai Moreno", std::nullopt, self}}));
}

INSTANTIATE_TEST_SUITE_P(
    Elements, MeetReaderSelfHints,
    ::testing::Values(
        HintCase{"sentenceInAStaticText", text("Others might still see your full video")},
        HintCase{"reframeDescription", {{"role", "AXButton"}, {"description", " Reframe "}}},
        HintCase{"effectsTitle", {{"role", "AXButton"}, {"title", "Backgrounds and effects"}}},
        HintCase{"sentenceAsALabel",
                 {{"role", "AXButton"}, {"description", "You might see more of your background"}}}),
    [](const auto& info) { return info.param.name; });

TEST(MeetReaderSelfHints, ALabelOnAStaticTextOrAnElementWithoutRoleDoesNotCount) {
    AXWorld w(pageWith({tileRoot({text("Kai Moreno"),
                                  {{"role", "AXStaticText"}, {"description", "Reframe"}},
                                  {{"description", "Reframe"}},
                                  {{"role", "AXButton"}, {"description", "reframe"}}})},
                       false));
    MeetReader reader(w.ax);
    // Without any hint the user's tile cannot be told: the layout is not recognised.
    EXPECT_FALSE(reader.read(w.el("win")).layoutRecognised);
}

// The call of the fixture's page, read once with Kai's self hint; then the hint goes.
struct CallCase {
    std::string name;
    std::function<void(FakeAXNode& window)> change;
    bool keepsTheCall;
};

class MeetReaderCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(MeetReaderCalls, KeepTheirStateUntilTheMeetingCodeChanges) {
    const CallCase& c = GetParam();
    AXWorld w{"meet_call.json"};
    MeetReader reader(w.ax);
    ASSERT_TRUE(reader.read(w.el("meet-window")).roster.has_value());

    w.tree.node("meet-tile-me")
        .children.erase(w.tree.node("meet-tile-me").children.begin() + 1);  // Reframe
    w.tree.node("meet-tile-ana").setClasses({"dkjMxf"});                    // nobody speaks
    c.change(w.tree.node("meet-window"));
    const ReaderResult result = reader.read(w.el("meet-window"));
    if (c.keepsTheCall) {
        EXPECT_TRUE(result.layoutRecognised);
        EXPECT_TRUE(result.speaking.empty());
        EXPECT_EQ(result.roster, (Roster{{"Ana Lopez", false, noRole},
                                         {"Bo Chen", true, noRole},
                                         {"Kai Moreno", true, self}}));
    } else {
        EXPECT_EQ(result, (ReaderResult{{}, false, std::nullopt, false}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MeetReaderCalls,
    ::testing::Values(
        CallCase{"sameCode",
                 [](FakeAXNode& window) {
                     window.setText("AXDocument", "https://meet.google.com/abc-defg-hij?pli=1");
                 },
                 true},
        CallCase{"unreadableAddress",
                 [](FakeAXNode& window) { window.fail("AXDocument", kAXErrorCannotComplete); },
                 true},
        CallCase{
            "addressWithoutKey",
            [](FakeAXNode& window) { window.setText("AXDocument", "https://meet.google.com/"); },
            true},
        CallCase{"otherCode",
                 [](FakeAXNode& window) {
                     window.setText("AXDocument", "https://meet.google.com/xyz-wxyz-xyz");
                 },
                 false}),
    [](const auto& info) { return info.param.name; });

TEST(MeetReader, AnotherWindowStartsANewCall) {
    AXWorld w{"meet_call.json"};
    w.tree.addWindow("chrome", {{"id", "copy"},
                                {"document", "https://meet.google.com/abc-defg-hij"},
                                {"children", Nodes{tileRoot({text("Ana Lopez")})}}});
    MeetReader reader(w.ax);
    ASSERT_TRUE(reader.read(w.el("meet-window")).layoutRecognised);
    // Same meeting code, but a different window: the speaking class must be seen afresh.
    EXPECT_FALSE(reader.read(w.el("copy")).layoutRecognised);
}

}  // namespace
}  // namespace tovik
