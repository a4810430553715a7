#include "backends/linux/kde/window_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "backends/linux/kde/kwin_connection.h"

namespace tovik {
namespace {

TEST(WindowNames, TheApplicationPartOfACaption) {
    const struct {
        const char* caption;
        std::optional<std::string> part;
    } cases[] = {
        {"notes.txt \u2014 Kate", "Kate"},
        {"Inbox \u2014 Mail \u2014 Thunderbird", "Thunderbird"},  // the last part
        {"~/src : bash \u2013 Konsole", "Konsole"},
        {"Document1 - LibreOffice Writer", "LibreOffice Writer"},
        {"a - b \u2014 Okular", "Okular"},  // the em dash wins over a hyphen before it
        {"Trailing \u2014 ", std::nullopt},
        {"well-known-name", std::nullopt},  // hyphens without spaces separate nothing
        {"test window", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(captionApplicationPart(c.caption), c.part);
    }
}

TEST(WindowNames, DesktopFileThenCaptionThenApplicationId) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("tovik-kde-names-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "applications");
    std::ofstream(home / "applications" / "org.kde.kate.desktop")
        << "[Desktop Entry]\nType=Application\nName=Kate\n";
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
    EXPECT_EQ(applicationNameOf("org.kde.kate", "notes.txt \u2014 Something Else"), "Kate");
    EXPECT_EQ(applicationNameOf("org.kde.okular", "paper.pdf \u2014 Okular"), "Okular");
    EXPECT_EQ(applicationNameOf("org.example.Plain", "test window"), "org.example.Plain");
    EXPECT_EQ(applicationNameOf("../escape", "x"), "../escape");  // no path leaves the folder
    std::filesystem::remove_all(home);
}

TEST(WindowNames, TheGrantingDesktopFileBelongsUnderTheProgramsPrefix) {
    EXPECT_EQ(grantingDesktopFile("/usr/bin/tovik-window-tap"),
              "/usr/share/applications/tovik-window-tap.desktop");
    EXPECT_EQ(grantingDesktopFile("/usr/local/bin/tovik-window-tap"),
              "/usr/local/share/applications/tovik-window-tap.desktop");
    EXPECT_EQ(grantingDesktopFile("/opt/tovik/bin/tovik-window-tap"),
              "/opt/tovik/share/applications/tovik-window-tap.desktop");
}

}  // namespace
}  // namespace tovik
