#include "backends/linux/gnome/app_identity.h"
#include "backends/linux/wayland/desktop_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tovik {
namespace {

TEST(AppIdentity, ApplicationIdOfAScope) {
    struct Case {
        const char* unit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"app-gnome-org.keepassxc.KeePassXC-4242.scope", "org.keepassxc.KeePassXC"},
        {"app-flatpak-com.bitwarden.desktop-77.scope", "com.bitwarden.desktop"},
        {"app-gnome-org.gnome.Evolution-1.scope", "org.gnome.Evolution"},
        // systemd escapes a "-" inside the id as \x2d.
        {"app-gnome-im.riot\\x2dnightly.Riot-12.scope", "im.riot-nightly.Riot"},
        {"app-gnome-org.gnome.Terminal-12.service", std::nullopt},  // not a scope
        {"app-gnome-org.gnome.Terminal.scope", std::nullopt},       // no launch number
        {"app-gnome-org.gnome.Terminal-x1.scope", std::nullopt},    // not a number
        {"session-2.scope", std::nullopt},
        {"app-gnome--3.scope", std::nullopt},  // no id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(applicationIdOfScope(c.unit), c.expected);
    }
}

TEST(AppIdentity, NamesFromFlatpakInfoAndDesktopEntries) {
    EXPECT_EQ(applicationIdOfFlatpakInfo("[Application]\nname=org.signal.Signal\nruntime=x\n"),
              "org.signal.Signal");
    EXPECT_EQ(applicationIdOfFlatpakInfo("[Instance]\nname=other\n"), std::nullopt);
    EXPECT_EQ(desktopEntryName("[Desktop Entry]\nName=KeePassXC\n[Desktop Action x]\nName=New\n"),
              "KeePassXC");
    EXPECT_EQ(desktopEntryName("[Desktop Action x]\nName=New\n"), std::nullopt);
}

TEST(AppIdentity, ApplicationIdOfAProcessPrefersItsScopeThenItsFlatpakInfo) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tovik-proc-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto write = [&](const std::string& path, const std::string& text) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    // cgroup v1 and v2 lines; the scope is the last component of one of them.
    write("10/cgroup",
          "12:pids:/user.slice\n0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
          "app-gnome-org.gnome.Geary-5678.scope\n");
    write("11/cgroup", "0::/user.slice/session-2.scope\n");
    write("11/root/.flatpak-info", "[Application]\nname=org.telegram.desktop\n");
    write("12/cgroup", "0::/user.slice/session-2.scope\n");
    EXPECT_EQ(applicationIdOf(10, root.string()), "org.gnome.Geary");
    EXPECT_EQ(applicationIdOf(11, root.string()), "org.telegram.desktop");
    EXPECT_EQ(applicationIdOf(12, root.string()), "");  // a test root has no program to name
    EXPECT_EQ(applicationIdOf(13, root.string()), "");  // no such process
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tovik
