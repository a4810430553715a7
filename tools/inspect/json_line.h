#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::inspect {

// Parses one status or event line: it must be one compact JSON object (no white space
// outside strings) with no member named twice. On success object holds it and the
// result is empty; otherwise the result says what is wrong.
std::optional<std::string> parseCompactObject(std::string_view text, nlohmann::json& object);

// Text from a stream or a parser message made safe to print: bytes outside printable
// ASCII become \xNN, and very long text is cut.
std::string printable(std::string_view text, std::size_t maxBytes = 120);

}  // namespace tovik::inspect
