#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The application id a desktop gives a process: the id in its systemd scope
// ("app-gnome-<id>-<n>.scope", "app-flatpak-<id>-<n>.scope", as in /proc/<pid>/cgroup,
// with systemd's \xNN escapes undone), else the Flatpak info of its root
// (<root>/.flatpak-info, [Application] name=), else the file name of its program; empty
// when the process cannot be read. procRoot is /proc but for tests.
std::string applicationIdOf(std::int32_t processId, const std::string& procRoot = "/proc");

// The application id of one cgroup path's last component, when it is such a scope.
std::optional<std::string> applicationIdOfScope(std::string_view unit);

// The application id of a .flatpak-info file's text.
std::optional<std::string> applicationIdOfFlatpakInfo(std::string_view text);

}  // namespace tovik
