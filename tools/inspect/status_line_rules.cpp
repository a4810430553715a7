#include "tools/inspect/status_line_rules.h"

#include <set>

#include "tools/inspect/json_line.h"
#include "tools/inspect/member_check.h"

namespace tovik::inspect {

namespace {

using nlohmann::json;
using Problem = std::optional<std::string>;

const std::set<std::string> windowStates = {"ok",         "minimized", "closed",
                                            "no-meeting", "no-access", "unknown-layout"};

bool isMeetingApp(const json& value) { return value == "teams" || value == "meet"; }

std::string shown(const json& value) {
    return printable(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

Problem expectValue(const json& line, const std::string& key, const json& wanted) {
    if (line.at(key) == wanted) return std::nullopt;
    return "\"" + key + "\" is " + shown(line.at(key)) + ", not " + shown(wanted);
}

Problem checkReady(const json& line) {
    MemberCheck members(line);
    members.require("type", ValueKind::string)
        .require("sampleRate", ValueKind::integer)
        .require("inputSampleRate", ValueKind::number)
        .require("channels", ValueKind::integer)
        .require("frameBytes", ValueKind::integer)
        .require("inputChannels", ValueKind::integer)
        .optional("speakerIntervalMs", ValueKind::integer)
        .optional("microphone", ValueKind::boolean)
        .optional("timestamps", ValueKind::boolean)
        .optional("captureTimeBytes", ValueKind::integer);
    if (auto problem = members.problem()) return problem;
    const std::pair<const char*, int> fixed[] = {
        {"sampleRate", 48000}, {"channels", 1}, {"frameBytes", 3840}};
    for (const auto& [key, wanted] : fixed) {
        if (auto problem = expectValue(line, key, wanted)) return problem;
    }
    if (line.contains("microphone")) {
        if (auto problem = expectValue(line, "microphone", true)) return problem;
    }
    if (line.contains("timestamps") != line.contains("captureTimeBytes")) {
        return "\"timestamps\" and \"captureTimeBytes\" must appear together";
    }
    if (line.contains("timestamps")) {
        if (auto problem = expectValue(line, "timestamps", true)) return problem;
        if (auto problem = expectValue(line, "captureTimeBytes", 8)) return problem;
    }
    if (line.contains("speakerIntervalMs")) {
        const auto interval = line["speakerIntervalMs"].get<std::int64_t>();
        if (interval < 50 || interval > 5000) {
            return "\"speakerIntervalMs\" is " + std::to_string(interval) + ", outside 50 to 5000";
        }
    }
    return std::nullopt;
}

Problem checkError(const json& line) {
    MemberCheck members(line);
    members.require("type", ValueKind::string)
        .require("stage", ValueKind::string)
        .require("status", ValueKind::int32);
    // Only the sample-rate stage carries extras: the expected rate at start-up, or the
    // previous one when the rate changed while running.
    const bool rateStage = line.contains("stage") && line["stage"] == "unusableSampleRate";
    if (rateStage) {
        members.require("actualSampleRate", ValueKind::number)
            .require("message", ValueKind::string)
            .optional("expectedSampleRate", ValueKind::integer)
            .optional("previousSampleRate", ValueKind::number);
    }
    if (auto problem = members.problem()) return problem;
    if (rateStage && line.contains("expectedSampleRate") == line.contains("previousSampleRate")) {
        return "stage \"unusableSampleRate\" needs exactly one of \"expectedSampleRate\" and "
               "\"previousSampleRate\"";
    }
    return std::nullopt;
}

Problem checkSpeakerState(const json& line) {
    MemberCheck members(line);
    members.require("type", ValueKind::string)
        .require("t", ValueKind::integer)
        .require("app", ValueKind::nullableString)
        .require("ok", ValueKind::boolean)
        .require("window_state", ValueKind::string)
        .require("speaking", ValueKind::stringArray)
        .require("self_excluded", ValueKind::boolean);
    if (auto problem = members.problem()) return problem;
    const auto& state = line["window_state"].get_ref<const std::string&>();
    if (!windowStates.contains(state))
        return "unknown \"window_state\" " + shown(line["window_state"]);
    const json& app = line["app"];
    if (!app.is_null() && !isMeetingApp(app))
        return "\"app\" is " + shown(app) + ", not \"teams\", \"meet\" or null";
    const bool withoutApp = state == "no-access" || state == "no-meeting";
    if (app.is_null() != withoutApp) {
        return withoutApp
                   ? "\"app\" must be null in state " + shown(line["window_state"])
                   : "\"app\" must name the application in state " + shown(line["window_state"]);
    }
    if (line["ok"].get<bool>() != (state == "ok")) return "\"ok\" disagrees with \"window_state\"";
    if (state != "ok") {
        if (!line["speaking"].empty())
            return "\"speaking\" must be empty unless \"window_state\" is \"ok\"";
        if (line["self_excluded"].get<bool>())
            return "\"self_excluded\" must be false unless \"window_state\" is \"ok\"";
    }
    return std::nullopt;
}

Problem checkSpeakerRoster(const json& line) {
    MemberCheck members(line);
    members.require("type", ValueKind::string)
        .require("t", ValueKind::integer)
        .require("app", ValueKind::string)
        .require("participants", ValueKind::array);
    if (auto problem = members.problem()) return problem;
    if (!isMeetingApp(line["app"]))
        return "\"app\" is " + shown(line["app"]) + ", not \"teams\" or \"meet\"";
    std::size_t index = 0;
    for (const json& participant : line["participants"]) {
        ++index;
        const std::string which = "participant " + std::to_string(index) + ": ";
        if (!participant.is_object()) return which + "not an object";
        MemberCheck fields(participant);
        fields.require("name", ValueKind::string)
            .require("muted", ValueKind::nullableBoolean)
            .require("role", ValueKind::nullableString);
        if (auto problem = fields.problem()) return which + *problem;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> checkStatusLine(const json& line) {
    const auto found = line.find("type");
    if (found == line.end()) return "missing member \"type\"";
    if (!found->is_string()) return "member \"type\" is not a string";
    const auto& type = found->get_ref<const std::string&>();
    if (type == "argumentIgnored") {
        return MemberCheck(line)
            .require("type", ValueKind::string)
            .require("argument", ValueKind::string)
            .problem();
    }
    if (type == "ready") return checkReady(line);
    if (type == "error") return checkError(line);
    if (type == "sampleRateChanged") {
        return MemberCheck(line)
            .require("type", ValueKind::string)
            .require("fromSampleRate", ValueKind::number)
            .require("toSampleRate", ValueKind::number)
            .problem();
    }
    if (type == "speaker-state") return checkSpeakerState(line);
    if (type == "speaker-roster") return checkSpeakerRoster(line);
    return "unknown \"type\" " + shown(*found);
}

}  // namespace tovik::inspect
