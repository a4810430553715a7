#include "backends/linux/accessibility/linux_application_table.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

struct Case {
    const char* identifier;
    const char* applicationName;
    const char* executable;
    bool matches;
    const char* flatpakId = "";
};

TEST(LinuxApplicationTable, MatchesByRegisteredNameOrProgram) {
    const Case cases[] = {
        {"com.google.Chrome", "Chromium", "", true},
        {"com.google.Chrome", "google chrome", "", true},  // names ignore case
        {"com.google.Chrome", "", "google-chrome-stable", true},
        {"com.google.Chrome", "", "Firefox", false},  // program names are exact
        {"com.google.Chrome", "", "", true, "org.mozilla.firefox"},
        {"com.google.Chrome", "", "", false, "org.mozilla.Thunderbird"},
        {"com.microsoft.teams2", "teams-for-linux", "", true},
        {"com.microsoft.teams2", "", "teams", true},
        {"com.microsoft.teams2", "", "Teams", false},  // program names are exact
        {"com.microsoft.teams2", "Chromium", "chromium", false},
    };
    for (const Case& c : cases) {
        const LinuxApplication* application = findLinuxApplication(c.identifier);
        ASSERT_NE(application, nullptr) << c.identifier;
        EXPECT_EQ(matchesApplication(*application, c.applicationName, c.executable, c.flatpakId),
                  c.matches)
            << c.identifier << " / " << c.applicationName << " / " << c.executable;
    }
    EXPECT_EQ(findLinuxApplication("com.apple.Safari"), nullptr);
}

// Meet is looked for in every browser that hosts web clients, the same ones that host the
// Teams web client: each is found by its registered name alone and by its program alone.
TEST(LinuxApplicationTable, MeetRunsInEveryWebClientBrowser) {
    const struct {
        const char* applicationName;
        const char* executable;
    } browsers[] = {
        {"Google Chrome", "chrome"}, {"Chromium", "chromium"},   {"Microsoft Edge", "msedge"},
        {"Brave Browser", "brave"},  {"Vivaldi", "vivaldi-bin"},   {"Firefox", "firefox"},
        {"Firefox", "firefox-esr"},  {"Firefox", "firefox-bin"},
    };
    const LinuxApplication& chrome = *findLinuxApplication("com.google.Chrome");
    for (const auto& browser : browsers) {
        EXPECT_TRUE(matchesApplication(chrome, browser.applicationName, ""))
            << browser.applicationName;
        EXPECT_TRUE(matchesApplication(chrome, "", browser.executable)) << browser.executable;
        EXPECT_TRUE(isWebClientBrowser(browser.applicationName, ""))
            << browser.applicationName;
        EXPECT_TRUE(isWebClientBrowser("", browser.executable)) << browser.executable;
    }
}

TEST(LinuxApplicationTable, TeamsRunsAsAWebClientInBrowsers) {
    const LinuxApplication& teams = *findLinuxApplication("com.microsoft.teams2");
    const LinuxApplication& chrome = *findLinuxApplication("com.google.Chrome");
    EXPECT_TRUE(titleShowsWebClient(teams, "Weekly sync | Microsoft Teams - Chromium"));
    EXPECT_TRUE(titleShowsWebClient(teams, "Meeting with Ann | Microsoft Teams"));
    EXPECT_TRUE(titleShowsWebClient(teams, "Weekly sync | Microsoft Teams \u2014 Mozilla Firefox"));
    EXPECT_TRUE(titleShowsWebClient(
        teams, "Weekly sync | Microsoft Teams \u2014 Mozilla Firefox Private Browsing"));
    EXPECT_FALSE(titleShowsWebClient(teams, "Microsoft Teams download - Chromium"));
    EXPECT_FALSE(titleShowsWebClient(chrome, "Weekly sync | Microsoft Teams - Chromium"));
    EXPECT_TRUE(isWebClientBrowser("Microsoft Edge", ""));
    EXPECT_TRUE(isWebClientBrowser("", "chromium"));
    EXPECT_TRUE(isWebClientBrowser("", "", "org.mozilla.firefox"));
    EXPECT_FALSE(isWebClientBrowser("Thunderbird", "thunderbird"));
}

}  // namespace
}  // namespace tovik
