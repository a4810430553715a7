#pragma once
#include <cstdint>
#include <string>

namespace tovik {

// The file name of the program a process runs (of /proc/<pid>/exe, else its
// /proc/<pid>/comm); empty when the process cannot be read.
std::string processExecutableName(std::int32_t processId);
// The Flatpak application id of a process ([Application] name= of the /.flatpak-info in
// its root); empty when it runs outside Flatpak or cannot be read.
std::string processFlatpakId(std::int32_t processId);
// Whether the process exists and has not ended (a zombie has ended).
bool processRunning(std::int32_t processId);

}  // namespace tovik
