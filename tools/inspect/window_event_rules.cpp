#include "tools/inspect/window_event_rules.h"

#include <array>
#include <cstdint>

#include "tools/inspect/json_line.h"
#include "tools/inspect/member_check.h"

namespace tovik::inspect {

namespace {

using nlohmann::json;

constexpr std::array<WindowEventKind, 16> windowEvents = {{
    {"permission-error", 2, true},
    {"no-sources", 3, true},
    {"usage-error", 64, true},
    {"no-frontmost-window", 4, true},
    {"no-displays", 7, true},
    {"start-writing-failed", 6, true},
    {"capturing", std::nullopt},
    {"paused", std::nullopt},
    {"resumed", std::nullopt},
    {"switched", std::nullopt},
    {"frontmost-unresolvable", std::nullopt},
    {"frontmost-resolved", std::nullopt},
    {"empty-recording", 0},
    {"finalize-failed", 5},
    {"stopped", 0},
    // The capture stream could not be created (start-up or resume).
    {"stream-failed", 8},
}};

const char* const noSourcesDetail = "Screen Recording permission is most likely not granted";
const char* const usageDetail = "expected no arguments; segments are written to stdout";

// Decimal integer text: an optional minus sign (when allowed), then digits without
// leading zeros, within the signed 64-bit range.
bool isDecimal(const std::string& text, bool allowMinus) {
    std::size_t at = 0;
    if (allowMinus && !text.empty() && text[0] == '-') at = 1;
    if (at == text.size()) return false;
    if (text[at] == '0' && text.size() > at + 1) return false;
    if (text == "-0") return false;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const std::string digits = text.substr(at);
    const std::string limit = at == 1 ? "9223372036854775808" : "9223372036854775807";
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

}  // namespace

const WindowEventKind* findWindowEvent(std::string_view name) {
    for (const auto& kind : windowEvents) {
        if (kind.name == name) return &kind;
    }
    return nullptr;
}

std::optional<std::string> checkWindowEvent(const json& line) {
    for (const auto& [key, value] : line.items()) {
        if (!value.is_string()) {
            return "member \"" + printable(key) +
                   "\" is not a string (every value of a window-tap event is text)";
        }
    }
    const auto found = line.find("event");
    if (found == line.end()) return "missing member \"event\"";
    const auto& name = found->get_ref<const std::string&>();
    if (!findWindowEvent(name)) return "unknown \"event\" \"" + printable(name) + "\"";

    MemberCheck members(line);
    members.require("event", ValueKind::string);
    if (name == "permission-error" || name == "no-sources" || name == "usage-error" ||
        name == "start-writing-failed" || name == "stream-failed") {
        members.require("detail", ValueKind::string);
    } else if (name == "finalize-failed") {
        members.require("detail", ValueKind::string).optional("osStatus", ValueKind::string);
    } else if (name == "stopped") {
        members.require("segments", ValueKind::string);
    } else if (name == "capturing" || name == "paused" || name == "resumed" || name == "switched" ||
               name == "frontmost-unresolvable" || name == "frontmost-resolved") {
        members.require("app", ValueKind::string);
    }
    if (auto problem = members.problem()) return problem;

    auto text = [&](const char* key) -> const std::string& {
        return line[key].get_ref<const std::string&>();
    };
    if (name == "no-sources" && text("detail") != noSourcesDetail) {
        return std::string("\"detail\" of \"no-sources\" is not \"") + noSourcesDetail + "\"";
    }
    if (name == "usage-error" && text("detail") != usageDetail) {
        return std::string("\"detail\" of \"usage-error\" is not \"") + usageDetail + "\"";
    }
    if (name == "stopped" && !isDecimal(text("segments"), false)) {
        return "\"segments\" is \"" + printable(text("segments")) + "\", not a decimal count";
    }
    if (name == "finalize-failed" && line.contains("osStatus") &&
        !isDecimal(text("osStatus"), true)) {
        return "\"osStatus\" is \"" + printable(text("osStatus")) + "\", not a decimal integer";
    }
    return std::nullopt;
}

}  // namespace tovik::inspect
