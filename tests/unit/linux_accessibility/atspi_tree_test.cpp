#include "backends/linux/accessibility/atspi_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "backends/linux/accessibility/atspi_roles.h"
#include "tests/unit/linux_accessibility/fake_atspi_bus.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Object = testing::FakeAtspiBus::Object;
using Paths = std::optional<std::vector<std::string>>;

constexpr const char* root = "/org/a11y/atspi/accessible/root";
constexpr std::uint32_t scrollPane = 49;

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A Firefox window on a fake accessibility bus: frame > tab panels > a scroll pane per tab
// > the tab's internal frame > its page (a document), the first tab in front.
class FirefoxTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fake.running()) GTEST_SKIP() << "no dbus-daemon to run a fake accessibility bus on";
        fake.set(root, Object{atspi::role::application, "Firefox", true, {"/frame"}, {}});
        fake.set("/frame", Object{atspi::role::frame, "Meet - abc-defg-hij — Mozilla Firefox", true,
                                  {"/toolbar", "/panels"}, {}});
        fake.set("/toolbar", Object{atspi::role::panel, "", true, {}, {{"class", "toolbar-items"}}});
        fake.set("/panels", Object{atspi::role::panel, "", true, {"/tab1", "/tab2"}, {}});
        for (const char* tab : {"1", "2"}) {
            const std::string n = tab;
            fake.set("/tab" + n, Object{scrollPane, "", n == "1", {"/browser" + n}, {}});
            fake.set("/browser" + n, Object{atspi::role::internalFrame, "", n == "1", {}, {}});
        }
    }

    // Puts a page under a tab's internal frame, as Firefox does: without any event.
    void loadPage(const std::string& tab) {
        fake.set("/page" + tab, Object{atspi::role::documentWeb, "Meet", true, {"/tile" + tab}, {}});
        fake.set("/tile" + tab, Object{atspi::role::panel, "", true, {}, {{"class", "tile dkjMxf"}}});
        fake.edit("/browser" + tab, [&](Object& browser) { browser.children = {"/page" + tab}; });
    }

    void bringToFront(const std::string& tab) {
        for (const char* each : {"1", "2"}) {
            const bool front = tab == each;
            fake.edit(std::string("/tab") + each, [&](Object& object) { object.showing = front; });
            fake.edit(std::string("/browser") + each, [&](Object& object) { object.showing = front; });
        }
    }

    // One poll: what the window shows (its pages), nothing while it cannot be read.
    Paths poll() {
        tree.beginPoll();
        if (!tree.applications()) return std::nullopt;
        return tree.children({fake.busName(), "/frame"});
    }

    // Polls until the window shows `expected`; gives up after 10 s.
    bool pollUntil(const std::vector<std::string>& expected) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            if (poll() == Paths(expected)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    testing::FakeAtspiBus fake{"Gecko"};
    ScopedEnvironment session{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnvironment display{"DISPLAY", nullptr};
    ScopedEnvironment address{"AT_SPI_BUS_ADDRESS", fake.address().c_str()};
    AtspiBus bus;
    AtspiTree tree{bus};
};

// Firefox opens the tabs behind after the first one: their internal frames are read while
// still empty, and their pages come later without a children-changed event. Brought to the
// front, such a tab shows its page at once, not when a kept child list expires.
TEST_F(FirefoxTabsTest, ATabWhosePageCameWithoutAnEventShowsItWhenBroughtToTheFront) {
    loadPage("1");
    ASSERT_TRUE(pollUntil({"/page1"}));
    // Change events are trusted a moment after connecting: from then on child lists are kept.
    std::this_thread::sleep_for(1100ms);
    ASSERT_EQ(poll(), Paths({"/page1"}));

    loadPage("2");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(), Paths({"/page1"})) << "the tab behind was read";
    bringToFront("2");
    EXPECT_EQ(poll(), Paths({"/page2"}));
    bringToFront("1");
    EXPECT_EQ(poll(), Paths({"/page1"}));
}

// Until its page is there, a Firefox window shows nothing: its browser controls are not
// the page, and their classes (there from the start) do not make the page's trusted.
TEST_F(FirefoxTabsTest, AWindowWithoutItsPageShowsNoneOfItsControls) {
    for (auto until = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < until;) {
        const Paths shown = poll();
        EXPECT_TRUE(!shown || shown->empty()) << "the window showed " << shown->front();
        std::this_thread::sleep_for(100ms);
    }
    loadPage("1");
    // Its classes have only begun to come: the page is read once they have for a while.
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_TRUE(pollUntil({"/page1"}));
}

}  // namespace
}  // namespace tovik
