#include "backends/linux/accessibility/linux_application_table.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

struct Case {
    const char* identifier;
    const char* applicationName;
    const char* executable;
    bool matches;
};

TEST(LinuxApplicationTable, MatchesByRegisteredNameOrProgram) {
    const Case cases[] = {
        {"com.google.Chrome", "Chromium", "", true},
        {"com.google.Chrome", "google chrome", "", true},  // names ignore case
        {"com.google.Chrome", "", "google-chrome-stable", true},
        {"com.google.Chrome", "Firefox", "firefox-esr", false},
        {"com.microsoft.teams2", "teams-for-linux", "", true},
        {"com.microsoft.teams2", "", "teams", true},
        {"com.microsoft.teams2", "", "Teams", false},  // program names are exact
        {"com.microsoft.teams2", "Chromium", "chromium", false},
    };
    for (const Case& c : cases) {
        const LinuxApplication* application = findLinuxApplication(c.identifier);
        ASSERT_NE(application, nullptr) << c.identifier;
        EXPECT_EQ(matchesApplication(*application, c.applicationName, c.executable), c.matches)
            << c.identifier << " / " << c.applicationName << " / " << c.executable;
    }
    EXPECT_EQ(findLinuxApplication("com.apple.Safari"), nullptr);
}

// Meet is looked for in every Chromium-family browser, the same ones that host the Teams
// web client: each is found by its registered name alone and by its program alone.
TEST(LinuxApplicationTable, MeetRunsInEveryChromiumFamilyBrowser) {
    const struct {
        const char* applicationName;
        const char* executable;
    } browsers[] = {
        {"Google Chrome", "chrome"}, {"Chromium", "chromium"},   {"Microsoft Edge", "msedge"},
        {"Brave Browser", "brave"},  {"Vivaldi", "vivaldi-bin"},
    };
    const LinuxApplication& chrome = *findLinuxApplication("com.google.Chrome");
    for (const auto& browser : browsers) {
        EXPECT_TRUE(matchesApplication(chrome, browser.applicationName, ""))
            << browser.applicationName;
        EXPECT_TRUE(matchesApplication(chrome, "", browser.executable)) << browser.executable;
        EXPECT_TRUE(isChromiumFamilyBrowser(browser.applicationName, ""))
            << browser.applicationName;
        EXPECT_TRUE(isChromiumFamilyBrowser("", browser.executable)) << browser.executable;
    }
}

TEST(LinuxApplicationTable, TeamsRunsAsAWebClientInChromiumFamilyBrowsers) {
    const LinuxApplication& teams = *findLinuxApplication("com.microsoft.teams2");
    const LinuxApplication& chrome = *findLinuxApplication("com.google.Chrome");
    EXPECT_TRUE(titleShowsWebClient(teams, "Weekly sync | Microsoft Teams - Chromium"));
    EXPECT_TRUE(titleShowsWebClient(teams, "Meeting with Ann | Microsoft Teams"));
    EXPECT_FALSE(titleShowsWebClient(teams, "Microsoft Teams download - Chromium"));
    EXPECT_FALSE(titleShowsWebClient(chrome, "Weekly sync | Microsoft Teams - Chromium"));
    EXPECT_TRUE(isChromiumFamilyBrowser("Microsoft Edge", ""));
    EXPECT_TRUE(isChromiumFamilyBrowser("", "chromium"));
    EXPECT_FALSE(isChromiumFamilyBrowser("Firefox", "firefox"));
}

}  // namespace
}  // namespace tovik
