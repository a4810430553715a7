#include "tools/record/audio_tap_state.h"

#include <algorithm>

namespace tovik::record {

namespace {

using nlohmann::json;

constexpr std::int64_t maxPollMs = std::int64_t{1} << 53;

std::string stringMember(const json& line, const char* key) {
    const auto found = line.find(key);
    return found != line.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<std::string> names(const json& list, const char* key = nullptr) {
    std::vector<std::string> result;
    if (!list.is_array()) return result;
    for (const json& item : list) {
        const json* value = &item;
        if (key) {
            if (!item.is_object() || !item.contains(key)) continue;
            value = &item[key];
        }
        if (value->is_string()) result.push_back(value->get<std::string>());
    }
    return result;
}

}  // namespace

AudioTapState::Change AudioTapState::addLine(const json& line) {
    if (!line.is_object()) return Change::none;
    const std::string type = stringMember(line, "type");
    if (type == "ready") {
        ready_ = true;
        return Change::ready;
    }
    if (type == "error") {
        failure_ = line;
        return Change::failed;
    }
    if (type == "speaker-state") {
        const auto t = line.find("t");
        if (t == line.end() || !t->is_number_integer()) return Change::none;
        // Unix milliseconds: a time before 1970 or past exact JSON numbers is no poll's,
        // and would overflow when placed on the recording's time line.
        const auto ms = t->get<std::int64_t>();
        if (ms < 0 || ms > maxPollMs) return Change::none;
        SpeakerPoll poll{ms, stringMember(line, "app"),
                         stringMember(line, "window_state"),
                         names(line.value("speaking", json::array()))};
        if (poll.windowState == "ok" && !poll.app.empty() &&
            std::find(callsSeen_.begin(), callsSeen_.end(), poll.app) == callsSeen_.end()) {
            callsSeen_.push_back(poll.app);
        }
        lastPoll_ = std::move(poll);
        return Change::speakerPoll;
    }
    if (type == "speaker-roster") {
        participants_ = names(line.value("participants", json::array()), "name");
        return Change::roster;
    }
    return Change::none;
}

}  // namespace tovik::record
