#include "core/window/event_line.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>

namespace tovik {

std::optional<std::string> eventLine(const std::string& event, const EventFields& fields) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : fields) object[key] = value;
    object["event"] = event;
    try {
        // Strict: text that is not valid UTF-8 makes the serialiser throw.
        return object.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void emit(ByteSink& standardError, const std::string& event, const EventFields& fields) {
    auto line = eventLine(event, fields);
    if (!line) return;
    standardError.write(std::as_bytes(std::span(line->data(), line->size())));
}

}  // namespace tovik
