#include "backends/linux/accessibility/process_info.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace tovik {
namespace {

std::string procPath(std::int32_t processId, const char* entry) {
    return "/proc/" + std::to_string(processId) + "/" + entry;
}

}  // namespace

std::string processExecutableName(std::int32_t processId) {
    if (processId <= 0) return {};
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink(procPath(processId, "exe"), error);
    if (!error) {
        std::string name = executable.filename().string();
        // A program replaced on disk while it runs (an update) reads "<name> (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (name.size() > deleted.size() && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
        return name;
    }
    std::ifstream comm(procPath(processId, "comm"));
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string processFlatpakId(std::int32_t processId) {
    if (processId <= 0) return {};
    std::ifstream info(procPath(processId, "root/.flatpak-info"));
    bool inApplication = false;
    for (std::string line; std::getline(info, line);) {
        if (line.starts_with('[')) {
            inApplication = line == "[Application]";
        } else if (inApplication && line.starts_with("name=")) {
            return line.substr(5);
        }
    }
    return {};
}

bool processRunning(std::int32_t processId) {
    if (processId <= 0) return false;
    std::ifstream stat(procPath(processId, "stat"));
    std::string line;
    if (!std::getline(stat, line)) return false;
    // "pid (comm) state ...": the command may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace tovik
