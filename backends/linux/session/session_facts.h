#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

// What tells which desktop session the program runs in: environment variables as set
// (empty when unset), and what the X display says of itself.
struct SessionFacts {
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string currentDesktop;  // XDG_CURRENT_DESKTOP, such as "GNOME" or "ubuntu:GNOME"
    std::string forcedBackend;   // TOVIK_WINDOW_BACKEND
    std::string xDisplay;        // DISPLAY
    // The X display's RandR output names; absent when there is no X display to open.
    std::optional<std::vector<std::string>> xOutputNames;
};

// Reads the facts; variable(name) gives an environment variable (absent when unset).
// The X display is opened only to read its output names.
SessionFacts readSessionFacts(
    const std::function<std::optional<std::string>(const char* name)>& variable);

// The same from the process's own environment.
SessionFacts readSessionFacts();

}  // namespace tovik
