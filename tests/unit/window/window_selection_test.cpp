#include "core/window/window_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backends/fake/window/fake_screen_capture.h"
#include "core/window/exclusions.h"

namespace tovik {
namespace {

CaptureWindow window(std::uint32_t id, double width = 800, double height = 600) {
    return CaptureWindow{id, Rect{0, 0, width, height},
                         RunningApplication{"org.example.App", "App", 100}};
}

WindowListEntry entry(std::int32_t pid, std::uint32_t number,
                      std::optional<WindowBounds> bounds = WindowBounds{800, 600}) {
    return WindowListEntry{pid, number, bounds};
}

constexpr std::int32_t kFront = 100;
constexpr std::int32_t kOther = 200;

TEST(FrontmostWindowTest, PicksTheFrontMostListedWindowOfTheFrontmostApplication) {
    // The snapshot offers 10, 11 and 20, in this order; 12 is on screen but not offered.
    const ShareableContent content{{window(20), window(11), window(10)}, {}};
    const FrontmostApplication front{kFront, "App"};
    struct Case {
        const char* name;
        std::optional<FrontmostApplication> frontmost;
        std::vector<WindowListEntry> list;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"no frontmost application", std::nullopt, {entry(kFront, 10)}, std::nullopt},
        {"no window of the frontmost application", front, {entry(kOther, 20)}, std::nullopt},
        {"only windows the snapshot does not offer", front, {entry(kFront, 12)}, std::nullopt},
        {"other applications' windows in front are passed over",
         front,
         {entry(kOther, 20), entry(kFront, 11)},
         11},
        {"a 1-point-wide front entry gives way",
         front,
         {entry(kFront, 10, WindowBounds{1, 600}), entry(kFront, 11)},
         11},
        {"a 1-point-high front entry gives way",
         front,
         {entry(kFront, 10, WindowBounds{800, 1}), entry(kFront, 11)},
         11},
        {"2 by 2 points is enough",
         front,
         {entry(kFront, 10, WindowBounds{2, 2}), entry(kFront, 11)},
         10},
        {"bounds without a width give way",
         front,
         {entry(kFront, 10, WindowBounds{std::nullopt, 600}), entry(kFront, 11)},
         11},
        {"no bounds at all are no reason to skip",
         front,
         {entry(kFront, 10, std::nullopt), entry(kFront, 11)},
         10},
        {"a front entry the snapshot lacks gives way",
         front,
         {entry(kFront, 12), entry(kFront, 10)},
         10},
        {"an entry without owner is skipped",
         front,
         {WindowListEntry{std::nullopt, 11, WindowBounds{800, 600}}, entry(kFront, 10)},
         10},
        {"an entry without number is skipped",
         front,
         {WindowListEntry{kFront, std::nullopt, WindowBounds{800, 600}}, entry(kFront, 10)},
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = frontmostWindow(content, c.frontmost, c.list);
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->windowID, *c.expected);
        }
    }
}

TEST(FrontmostWindowTest, UsableOnlyWhenAtLeast100By100WithoutTryingOthers) {
    const FrontmostApplication front{kFront, "App"};
    const std::vector<WindowListEntry> list{entry(kFront, 10), entry(kFront, 11)};
    struct Case {
        const char* name;
        Rect frame;
        bool usable;
    };
    const Case cases[] = {
        {"99 wide", {0, 0, 99, 800}, false},
        {"99 high", {0, 0, 800, 99}, false},
        {"exactly 100 by 100", {0, 0, 100, 100}, true},
        {"negative sizes count by their extent", {500, 500, -150, -150}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureWindow front10 = window(10);
        front10.frame = c.frame;
        const ShareableContent content{{front10, window(11)}, {}};
        ASSERT_EQ(frontmostWindow(content, front, list)->windowID, 10u);
        auto usable = usableWindow(content, front, list);
        ASSERT_EQ(usable.has_value(), c.usable);
        if (usable) {
            EXPECT_EQ(usable->windowID, 10u);
        }
    }
}

TEST(FrontmostWindowTest, ReadsTheSeamsFrontmostApplicationAndWindowList) {
    const ShareableContent content{{window(10), window(11, 50, 50)}, {}};
    fake_window::FakeScreenCapture screen(
        {{{content, std::nullopt},
          FrontmostApplication{kFront, "App"},
          {entry(kFront, 11, WindowBounds{50, 50}), entry(kFront, 10)}}});
    EXPECT_EQ(frontmostWindow(content, screen)->windowID, 11u);
    EXPECT_FALSE(usableWindow(content, screen).has_value());
}

TEST(ExclusionTest, ExcludesPrivateApplicationsByExactIdentifier) {
    struct Case {
        std::optional<std::string> identifier;
        bool excluded;
    };
    const Case cases[] = {
        {"com.1password.1password", true},
        {"com.agilebits.onepassword7", true},
        {"com.apple.keychainaccess", true},
        {"com.apple.mail", true},
        {"com.apple.MobileSMS", true},
        {"com.lastpass.lastpassmacdesktop", true},
        {"com.bitwarden.desktop", true},
        {"KeePassXC", true},
        {"Seahorse", true},
        {"thunderbird", true},
        {"TelegramDesktop", true},
        {"Signal", true},
        {std::nullopt, true},
        {"com.apple.mobilesms", false},   // other letter case
        {"com.apple.MobileSMS ", false},  // not the whole string
        {"keepassxC", false},
        {"", false},
        {"com.microsoft.teams2", false},
        {"Google-chrome", false},
        {"firefox", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.value_or("(absent)"));
        EXPECT_EQ(isExcluded(c.identifier), c.excluded);
    }
}

TEST(ExclusionTest, AWindowIsJudgedByItsOwningApplication) {
    CaptureWindow keepass = window(1);
    keepass.owningApplication->bundleIdentifier = "KeePassXC";
    CaptureWindow ownerless = window(2);
    ownerless.owningApplication.reset();
    CaptureWindow nameless = window(3);
    nameless.owningApplication->bundleIdentifier.reset();
    EXPECT_TRUE(isExcludedWindow(keepass));
    EXPECT_TRUE(isExcludedWindow(ownerless));
    EXPECT_TRUE(isExcludedWindow(nameless));
    EXPECT_FALSE(isExcludedWindow(window(4)));
}

}  // namespace
}  // namespace tovik
