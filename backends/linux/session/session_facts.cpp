#include "backends/linux/session/session_facts.h"

#include <cstdlib>
#include <memory>

#include "backends/linux/x11/randr_displays.h"
#include "backends/linux/x11/x_connection.h"

namespace tovik {

SessionFacts readSessionFacts(
    const std::function<std::optional<std::string>(const char* name)>& variable) {
    SessionFacts facts;
    facts.waylandDisplay = variable("WAYLAND_DISPLAY").value_or("");
    facts.sessionType = variable("XDG_SESSION_TYPE").value_or("");
    facts.currentDesktop = variable("XDG_CURRENT_DESKTOP").value_or("");
    facts.forcedBackend = variable("TOVIK_WINDOW_BACKEND").value_or("");
    facts.xDisplay = variable("DISPLAY").value_or("");
    if (!facts.xDisplay.empty()) {
        std::string error;
        if (std::unique_ptr<XConnection> x = XConnection::open(facts.xDisplay, error))
            facts.xOutputNames = readOutputNames(*x);
    }
    return facts;
}

SessionFacts readSessionFacts() {
    return readSessionFacts([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace tovik
