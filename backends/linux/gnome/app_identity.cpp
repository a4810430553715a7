#include "backends/linux/gnome/app_identity.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "backends/linux/accessibility/process_info.h"
#include "backends/linux/wayland/desktop_entry.h"

namespace tovik {
namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes systemd's unit name escapes ("\x2d" for a "-" inside a name).
std::string unescapeUnit(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            hexDigit(text[i + 2]) >= 0 && hexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> applicationIdOfScope(std::string_view unit) {
    constexpr std::string_view suffix = ".scope";
    if (!unit.ends_with(suffix)) return std::nullopt;
    unit.remove_suffix(suffix.size());
    for (std::string_view prefix :
         {std::string_view("app-gnome-"), std::string_view("app-flatpak-")}) {
        if (!unit.starts_with(prefix)) continue;
        std::string_view rest = unit.substr(prefix.size());
        // The id, then "-" and the launch's number.
        const std::size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size())
            return std::nullopt;
        for (char c : rest.substr(dash + 1)) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        return unescapeUnit(rest.substr(0, dash));
    }
    return std::nullopt;
}

std::optional<std::string> applicationIdOfFlatpakInfo(std::string_view text) {
    return iniValue(text, "Application", "name");
}

std::string applicationIdOf(std::int32_t processId, const std::string& procRoot) {
    const std::string process = procRoot + "/" + std::to_string(processId);
    if (std::optional<std::string> cgroups = readFile(process + "/cgroup")) {
        std::istringstream lines(*cgroups);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t slash = line.rfind('/');
            if (slash == std::string::npos) continue;
            if (auto id = applicationIdOfScope(std::string_view(line).substr(slash + 1)))
                return *id;
        }
    }
    if (std::optional<std::string> info = readFile(process + "/root/.flatpak-info")) {
        if (auto id = applicationIdOfFlatpakInfo(*info)) return *id;
    }
    if (procRoot != "/proc") return {};
    return processExecutableName(processId);
}

}  // namespace tovik
