#include "tools/record/linux/helper_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tovik::record {

namespace {

std::string joined(const std::string& directory, const std::string& name) {
    std::string path = directory;
    path += '/';
    path += name;
    return path;
}

bool executableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> locateHelperFrom(const std::string& name,
                                            const std::string& ownDirectory, const char* path) {
    if (!ownDirectory.empty()) {
        const std::string beside = joined(ownDirectory, name);
        if (executableFile(beside)) return beside;
    }
    if (!path) return std::nullopt;
    const std::string entries = path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = entries.find(':', start);
        const std::string directory =
            entries.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry is the working directory.
        const std::string candidate =
            joined(directory.empty() ? std::string(1, '.') : directory, name);
        if (executableFile(candidate)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

std::optional<std::string> locateHelper(const std::string& name) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return locateHelperFrom(name, error ? std::string() : self.parent_path().string(),
                            std::getenv("PATH"));
}

}  // namespace tovik::record
