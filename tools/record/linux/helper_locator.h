#pragma once
#include <optional>
#include <string>

namespace tovik::record {

// The helper program of that name: the one beside this program (the directory of
// /proc/self/exe), else the first executable one on PATH.
std::optional<std::string> locateHelper(const std::string& name);

// The same search from a given directory and PATH value.
std::optional<std::string> locateHelperFrom(const std::string& name,
                                            const std::string& ownDirectory, const char* path);

}  // namespace tovik::record
