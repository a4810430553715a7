#include "backends/linux/accessibility/linux_application_table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/ax/teams_window_title.h"

namespace tovik {
namespace {

using namespace std::string_view_literals;

// Google Chrome ("com.google.Chrome"), where Google Meet runs: every browser that hosts web
// clients. The Chromium family (Chrome and Chromium as packaged by Google and by the
// distributions, Edge, Brave, Vivaldi) and Firefox (Mozilla's builds, Debian's ESR, the
// Flatpak), the default browser of Debian, Ubuntu and Fedora. Firefox registers on the
// accessibility bus as "Firefox" whichever of its builds runs.
constexpr std::array browserNames{"Google Chrome"sv,  "Chromium"sv,      "Chrome"sv,
                                  "Microsoft Edge"sv, "Brave Browser"sv, "Vivaldi"sv,
                                  "Firefox"sv};
constexpr std::array browserExecutables{"chrome"sv,
                                        "chromium"sv,
                                        "chromium-browser"sv,
                                        "google-chrome"sv,
                                        "google-chrome-stable"sv,
                                        "google-chrome-beta"sv,
                                        "google-chrome-unstable"sv,
                                        "msedge"sv,
                                        "brave"sv,
                                        "vivaldi-bin"sv,
                                        "firefox"sv,
                                        "firefox-esr"sv,
                                        "firefox-bin"sv};
constexpr std::array browserFlatpakIds{"org.mozilla.firefox"sv};

// Microsoft Teams ("com.microsoft.teams2"): there is no Teams desktop application for
// Linux any more; people run the web client (teams.microsoft.com) in a browser, whose
// window titles carry "| Microsoft Teams", or an Electron wrapper of it (the community
// "teams-for-linux", Microsoft's discontinued "teams").
constexpr std::array teamsNames{"Microsoft Teams"sv, "Microsoft Teams - Preview"sv,
                                "Microsoft Teams (work or school)"sv, "teams-for-linux"sv,
                                "Teams for Linux"sv};
constexpr std::array teamsExecutables{"teams"sv, "teams-for-linux"sv, "teams-insiders"sv,
                                      "ms-teams"sv};
constexpr std::array teamsTitleMarks{teamsWindowTitleMark};

constexpr std::array<LinuxApplication, 2> table{{
    {"com.google.Chrome"sv, browserNames, browserExecutables, browserFlatpakIds, {}},
    {"com.microsoft.teams2"sv, teamsNames, teamsExecutables, {}, teamsTitleMarks},
}};

// The browsers that host web clients are those of Chrome's row.
const LinuxApplication& webClientBrowsers = table[0];

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool listed(std::span<const std::string_view> names, std::string_view name, bool ignoreCase) {
    if (name.empty()) return false;
    return std::any_of(names.begin(), names.end(), [&](std::string_view entry) {
        return ignoreCase ? equalIgnoringCase(entry, name) : entry == name;
    });
}

}  // namespace

const LinuxApplication* findLinuxApplication(std::string_view identifier) {
    for (const LinuxApplication& application : table) {
        if (application.identifier == identifier) return &application;
    }
    return nullptr;
}

bool matchesApplication(const LinuxApplication& application, std::string_view applicationName,
                        std::string_view executable, std::string_view flatpakId) {
    return listed(application.applicationNames, applicationName, true) ||
           listed(application.executables, executable, false) ||
           listed(application.flatpakIds, flatpakId, false);
}

bool isWebClientBrowser(std::string_view applicationName, std::string_view executable,
                        std::string_view flatpakId) {
    return matchesApplication(webClientBrowsers, applicationName, executable, flatpakId);
}

bool titleShowsWebClient(const LinuxApplication& application, std::string_view windowTitle) {
    return std::any_of(
        application.webClientTitleMarks.begin(), application.webClientTitleMarks.end(),
        [&](std::string_view mark) { return windowTitle.find(mark) != std::string_view::npos; });
}

}  // namespace tovik
