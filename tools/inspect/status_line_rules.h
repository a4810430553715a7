#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovik::inspect {

// The members of each status-line kind of tovik-audio-tap ("type" names the kind):
// presence, JSON types, fixed values and the rules that tie members together. Takes a
// JSON object; returns the first problem, or nothing for a well-formed line.
std::optional<std::string> checkStatusLine(const nlohmann::json& line);

inline constexpr const char* statusTypes[] = {
    "argumentIgnored", "ready", "error", "sampleRateChanged", "speaker-state", "speaker-roster"};

}  // namespace tovik::inspect
