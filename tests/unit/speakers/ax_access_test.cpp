#include "core/ax/ax_access.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ax_world.h"
#include "core/ax/ax_identity.h"

namespace tovik {
namespace {

using nlohmann::json;
using testing::AXWorld;
using TextOutcome = AXRead<std::string>::Outcome;
using TitleOutcome = TitleRead::Outcome;

// One way an element can answer a request: an injected code, or success with a value
// (of kind none for success without a value).
struct Answer {
    std::optional<AXError> code;
    AXValue value;
};

Answer failing(AXError code) { return {code, {}}; }

Answer nothing() { return {std::nullopt, {}}; }

Answer text(std::string t) {
    Answer a;
    a.value.kind = AXValue::Kind::text;
    a.value.text = std::move(t);
    return a;
}

Answer number(double n) {
    Answer a;
    a.value.kind = AXValue::Kind::number;
    a.value.number = n;
    return a;
}

Answer boolean(bool b) {
    Answer a;
    a.value.kind = AXValue::Kind::boolean;
    a.value.boolean = b;
    return a;
}

Answer texts(std::vector<std::string> list) {
    Answer a;
    a.value.kind = AXValue::Kind::texts;
    a.value.texts = std::move(list);
    return a;
}

Answer otherKind() {
    Answer a;
    a.value.kind = AXValue::Kind::other;
    return a;
}

void answer(FakeAXNode& node, const std::string& attribute, const Answer& a) {
    if (a.code) {
        node.fail(attribute, *a.code);
    } else {
        node.set(attribute, a.value);
    }
}

struct TextCase {
    std::string name;
    Answer answer;
    TextOutcome asText;
    std::optional<std::string> str;
    TitleOutcome title;
};

class TextReads : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextReads, SortCodesAndTypesIntoTheirResults) {
    const TextCase& c = GetParam();
    AXWorld w;
    w.tree.load(json::parse(R"({"applications":[{"id":"app","identifier":"x","pid":1,
                                "windows":[{"id":"win"}]}]})"));
    answer(w.tree.node("win"), "AXTitle", c.answer);

    const AXRead<std::string> read = readAttribute<std::string>(w.ax, w.el("win"), "AXTitle");
    EXPECT_EQ(read.outcome, c.asText);
    if (c.asText == TextOutcome::value) {
        EXPECT_EQ(read.value, c.answer.value.text);
    }
    EXPECT_EQ(str(w.ax, w.el("win"), "AXTitle"), c.str);
    const TitleRead t = title(w.ax, w.el("win"));
    EXPECT_EQ(t.outcome, c.title);
    EXPECT_EQ(t.title, c.title == TitleOutcome::title ? *c.str : "");
    EXPECT_EQ(w.ax.requestCount("AXTitle"), 3);  // one request per read, no retries
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TextReads,
    ::testing::Values(
        TextCase{"text", text("Meet – abc"), TextOutcome::value, "Meet – abc", TitleOutcome::title},
        TextCase{"emptyText", text(""), TextOutcome::value, std::nullopt, TitleOutcome::untitled},
        TextCase{"number", number(3), TextOutcome::absent, std::nullopt, TitleOutcome::untitled},
        TextCase{"listOfText", texts({"a"}), TextOutcome::absent, std::nullopt,
                 TitleOutcome::untitled},
        TextCase{"successWithoutValue", nothing(), TextOutcome::absent, std::nullopt,
                 TitleOutcome::untitled},
        TextCase{"noValue", failing(kAXErrorNoValue), TextOutcome::absent, std::nullopt,
                 TitleOutcome::untitled},
        TextCase{"unsupported", failing(kAXErrorAttributeUnsupported), TextOutcome::absent,
                 std::nullopt, TitleOutcome::untitled},
        TextCase{"failure", failing(kAXErrorFailure), TextOutcome::failed, std::nullopt,
                 TitleOutcome::failed},
        TextCase{"cannotComplete", failing(kAXErrorCannotComplete), TextOutcome::failed,
                 std::nullopt, TitleOutcome::failed}),
    [](const auto& info) { return info.param.name; });

TEST(TextReads, AnElementThatIsGoneFails) {
    AXWorld w;
    EXPECT_EQ(readAttribute<std::string>(w.ax, w.el("gone"), "AXRole").outcome,
              TextOutcome::failed);
}

struct MinimizedCase {
    std::string name;
    Answer answer;
    bool minimized;
};

class MinimizedRead : public ::testing::TestWithParam<MinimizedCase> {};

TEST_P(MinimizedRead, CountsAnUnreadableFlagAsMinimisedAndAMissingOneAsNot) {
    const MinimizedCase& c = GetParam();
    AXWorld w;
    w.tree.load(json::parse(R"({"applications":[{"id":"app","identifier":"x","pid":1,
                                "windows":[{"id":"win"}]}]})"));
    answer(w.tree.node("win"), "AXMinimized", c.answer);
    EXPECT_EQ(isMinimized(w.ax, w.el("win")), c.minimized);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MinimizedRead,
    ::testing::Values(MinimizedCase{"true", boolean(true), true},
                      MinimizedCase{"false", boolean(false), false},
                      MinimizedCase{"number", number(0), true},
                      MinimizedCase{"successWithoutValue", nothing(), true},
                      MinimizedCase{"unsupported", failing(kAXErrorAttributeUnsupported), false},
                      MinimizedCase{"noValue", failing(kAXErrorNoValue), false},
                      MinimizedCase{"failure", failing(kAXErrorCannotComplete), true}),
    [](const auto& info) { return info.param.name; });

struct ListCase {
    std::string name;
    Answer answer;                       // for "AXWindows", "AXChildren" and "AXDOMClassList" alike
    std::optional<std::size_t> windows;  // absent: windows() says the read failed
    std::size_t kids;
    std::vector<std::string> classes;
};

class ListReads : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListReads, OnlyTheWindowListTellsAFailureFromNothing) {
    const ListCase& c = GetParam();
    AXWorld w;
    w.tree.load(json::parse(R"({"applications":[{"id":"app","identifier":"x","pid":1}]})"));
    for (const char* attribute : {"AXWindows", "AXChildren", "AXDOMClassList"}) {
        answer(w.tree.node("app"), attribute, c.answer);
    }
    const std::optional<std::vector<AXUIElement>> list = windows(w.ax, w.el("app"));
    ASSERT_EQ(list.has_value(), c.windows.has_value());
    if (list) {
        EXPECT_EQ(list->size(), *c.windows);
    }
    EXPECT_EQ(kids(w.ax, w.el("app")).size(), c.kids);
    EXPECT_EQ(domClasses(w.ax, w.el("app")), c.classes);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ListReads,
    ::testing::Values(ListCase{"emptyList", texts({}), 0, 0, {}},
                      ListCase{"listOfText", texts({"a", "b"}), 0, 0, {"a", "b"}},
                      ListCase{"text", text("a"), 0, 0, {}},
                      ListCase{"otherKind", otherKind(), 0, 0, {}},
                      ListCase{"successWithoutValue", nothing(), 0, 0, {}},
                      ListCase{"noValue", failing(kAXErrorNoValue), 0, 0, {}},
                      ListCase{"unsupported", failing(kAXErrorAttributeUnsupported), 0, 0, {}},
                      ListCase{"failure", failing(kAXErrorFailure), std::nullopt, 0, {}}),
    [](const auto& info) { return info.param.name; });

TEST(ListReads, ElementListsComeBackInOrder) {
    AXWorld w;
    w.tree.load(json::parse(R"({"applications":[{"id":"app","identifier":"x","pid":1,
        "windows":[{"id":"w1","children":[{"id":"c1"},{"id":"c2"}]},{"id":"w2"}]}]})"));
    std::vector<std::string> ids;
    const std::optional<std::vector<AXUIElement>> list = windows(w.ax, w.el("app"));
    ASSERT_TRUE(list.has_value());
    for (const AXUIElement& window : *list) ids.push_back(w.ax.idOf(window));
    for (const AXUIElement& child : kids(w.ax, w.el("w1"))) ids.push_back(w.ax.idOf(child));
    EXPECT_EQ(ids, (std::vector<std::string>{"w1", "w2", "c1", "c2"}));

    // A list of elements is not a list of text, and the other way round.
    EXPECT_EQ(readAttribute<std::vector<std::string>>(w.ax, w.el("w1"), "AXChildren").outcome,
              AXRead<std::vector<std::string>>::Outcome::absent);
    w.tree.node("w2").setClasses({"x"});
    EXPECT_EQ(readAttribute<std::vector<AXUIElement>>(w.ax, w.el("w2"), "AXDOMClassList").outcome,
              AXRead<std::vector<AXUIElement>>::Outcome::absent);
}

struct SwitchCase {
    std::string name;
    MeetingApp app;
    bool firstWriteFails;
    std::vector<std::string> written;
};

class WebAccessibility : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(WebAccessibility, WritesTheManualSwitchAndForTeamsTheEnhancedOne) {
    const SwitchCase& c = GetParam();
    AXWorld w;
    w.tree.load(json::parse(R"({"applications":[{"id":"app","identifier":"x","pid":1}]})"));
    if (c.firstWriteFails) w.tree.node("app").fail("AXManualAccessibility", kAXErrorCannotComplete);
    enableWebAccessibility(w.ax, w.el("app"), c.app);
    std::vector<FakeAccessibility::Write> expected;
    for (const std::string& attribute : c.written) expected.push_back({"app", attribute, true});
    EXPECT_EQ(w.ax.writes, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Apps, WebAccessibility,
    ::testing::Values(SwitchCase{"meet", MeetingApp::meet, false, {"AXManualAccessibility"}},
                      SwitchCase{"teams",
                                 MeetingApp::teams,
                                 false,
                                 {"AXManualAccessibility", "AXEnhancedUserInterface"}},
                      SwitchCase{"teamsFirstWriteFails",
                                 MeetingApp::teams,
                                 true,
                                 {"AXManualAccessibility", "AXEnhancedUserInterface"}}),
    [](const auto& info) { return info.param.name; });

TEST(MessagingTimeout, DefaultsToHalfASecond) {
    AXWorld w;
    boundMessagingTimeout(w.ax);
    boundMessagingTimeout(w.ax, 2.0f);
    EXPECT_EQ(w.ax.messagingTimeouts, (std::vector<float>{0.5f, 2.0f}));
}

TEST(AXIdentityEquality, FollowsTheElementNotTheHandle) {
    AXWorld w;
    const AXIdentity a(w.ax, w.el("tile"));
    const AXIdentity sameElement(w.ax, w.el("tile"));
    const AXIdentity other(w.ax, w.el("other"));
    ASSERT_NE(a.element.handle, sameElement.element.handle);
    EXPECT_TRUE(a == sameElement);
    EXPECT_FALSE(a == other);
}

}  // namespace
}  // namespace tovik
