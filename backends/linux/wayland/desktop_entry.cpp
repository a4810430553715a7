#include "backends/linux/wayland/desktop_entry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovik {
namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> iniValue(std::string_view text, std::string_view group,
                                    std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.starts_with('[')) {
            inGroup = line.size() == group.size() + 2 && line.back() == ']' &&
                      line.substr(1, group.size()) == group;
            continue;
        }
        if (!inGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)) != key) continue;
        std::string_view value = trim(line.substr(equals + 1));
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::vector<std::string> dataDirectories() {
    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home != nullptr && *home != '\0') {
        dirs.emplace_back(home);
    } else if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
        dirs.push_back(std::string(user) + "/.local/share");
    }
    const char* system = std::getenv("XDG_DATA_DIRS");
    std::string_view list = system != nullptr && *system != '\0'
                                ? std::string_view(system)
                                : std::string_view("/usr/local/share:/usr/share");
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        if (colon != 0) dirs.emplace_back(list.substr(0, colon));
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return dirs;
}

std::optional<std::string> desktopEntryName(std::string_view text) {
    return iniValue(text, "Desktop Entry", "Name");
}

std::optional<std::string> desktopFileName(const std::string& applicationId) {
    if (applicationId.empty() || applicationId.find('/') != std::string::npos) return std::nullopt;
    for (const std::string& dir : dataDirectories()) {
        if (auto text = readFile(dir + "/applications/" + applicationId + ".desktop")) {
            return desktopEntryName(*text);
        }
    }
    return std::nullopt;
}

}  // namespace tovik
