#include "tools/inspect/json_line.h"

#include <cstdio>
#include <set>
#include <vector>

namespace tovik::inspect {

namespace {

// Column (1-based) of the first white space outside strings, if any.
std::optional<std::size_t> whiteSpaceOutsideStrings(std::string_view text) {
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            return i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string printable(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < maxBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (text.size() > maxBytes) out += "...";
    return out;
}

std::optional<std::string> parseCompactObject(std::string_view text, nlohmann::json& object) {
    if (text.empty()) return "empty line";
    // The parser takes a NUL byte for the end of its input and would pass over what
    // follows it: such a line is not one JSON object.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return "a NUL byte at column " + std::to_string(nul + 1);

    // Members named twice would be silently merged by the parser; catch them on the way.
    std::vector<std::set<std::string>> keysPerObject;
    std::optional<std::string> duplicate;
    const nlohmann::json::parser_callback_t noteKeys = [&](int, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            keysPerObject.emplace_back();
        } else if (event == Event::object_end) {
            if (!keysPerObject.empty()) keysPerObject.pop_back();
        } else if (event == Event::key && !keysPerObject.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!keysPerObject.back().insert(key).second && !duplicate) duplicate = key;
        }
        return true;
    };

    try {
        object = nlohmann::json::parse(text.begin(), text.end(), noteKeys);
    } catch (const nlohmann::json::exception& error) {
        // parse_error for bad syntax, out_of_range for a number too large for a double.
        std::string_view message = error.what();
        if (const auto end = message.find("] "); end != std::string_view::npos)
            message.remove_prefix(end + 2);
        return "invalid JSON: " + printable(message, 200);
    }
    if (!object.is_object()) return std::string("not a JSON object but ") + object.type_name();
    if (duplicate) return "member \"" + printable(*duplicate) + "\" appears twice";
    if (const auto column = whiteSpaceOutsideStrings(text)) {
        return "not compact: white space at column " + std::to_string(*column);
    }
    return std::nullopt;
}

}  // namespace tovik::inspect
