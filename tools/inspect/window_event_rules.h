#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::inspect {

// The event lines of tovik-window-tap ("event" names the kind; every value is text).
struct WindowEventKind {
    std::string_view name;
    std::optional<int> exitStatus;  // present for the events that end the program
    bool startupFailure = false;    // ends the program before capture starts
};

// The kind of a known event name, or nothing.
const WindowEventKind* findWindowEvent(std::string_view name);

// Checks the members of one event line (a JSON object): all values text, the members of
// its event and no others, fixed texts where the event has them. Returns the first
// problem, or nothing.
std::optional<std::string> checkWindowEvent(const nlohmann::json& line);

}  // namespace tovik::inspect
