#include "tools/record/event_journal.h"

#include <nlohmann/json.hpp>

#include "tools/inspect/json_line.h"

namespace tovik::record {

namespace {

using nlohmann::json;

std::string text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string head(std::int64_t ms, std::string_view from) {
    return "{\"ms\":" + std::to_string(ms) + ",\"from\":" + text(json(std::string(from)));
}

}  // namespace

std::string journalLine(std::int64_t arrivalMs, std::string_view helper, std::string_view line) {
    json object;
    if (!inspect::parseCompactObject(line, object)) {
        // A well-formed line goes in as it was written, byte for byte.
        return head(arrivalMs, helper) + ",\"line\":" + std::string(line) + "}\n";
    }
    return head(arrivalMs, helper) + ",\"text\":" + text(json(std::string(line))) + "}\n";
}

std::string journalExit(std::int64_t ms, std::string_view helper, std::optional<int> status,
                        std::optional<int> signal) {
    std::string line = head(ms, helper);
    if (signal) {
        line += ",\"signal\":" + std::to_string(*signal);
    } else {
        line += ",\"exit\":" + std::to_string(status.value_or(-1));
    }
    return line + "}\n";
}

std::string journalRecording(std::int64_t ms, std::string_view what, std::string_view file) {
    return head(ms, journalSelf) + ",\"recording\":" + text(json(std::string(what))) +
           ",\"file\":" + text(json(std::string(file))) + "}\n";
}

}  // namespace tovik::record
