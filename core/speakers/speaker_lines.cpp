#include "core/speakers/speaker_lines.h"

#include <string>

#include "core/speakers/layout_verdict.h"

namespace tovik {

StatusRecord speakerStateRecord(std::int64_t t, const StateReport& report,
                                const ReaderResult& result) {
    StatusRecord record;
    record["type"] = "speaker-state";
    record["t"] = t;
    record["app"] = report.app ? StatusRecord(std::string(textValue(*report.app))) : nullptr;
    record["ok"] = report.ok();
    record["window_state"] = std::string(textValue(report.state));
    record["speaking"] = reportedSpeaking(report, result.speaking);
    record["self_excluded"] = report.ok() && result.selfExcluded;
    return record;
}

StatusRecord speakerRosterRecord(std::int64_t t, MeetingApp app,
                                 const std::vector<Participant>& roster) {
    StatusRecord participants = StatusRecord::array();
    for (const Participant& participant : roster) {
        StatusRecord entry;
        entry["name"] = participant.name;
        entry["muted"] = participant.muted ? StatusRecord(*participant.muted) : nullptr;
        entry["role"] = participant.role ? StatusRecord(*participant.role) : nullptr;
        participants.push_back(std::move(entry));
    }
    StatusRecord record;
    record["type"] = "speaker-roster";
    record["t"] = t;
    record["app"] = std::string(textValue(app));
    record["participants"] = std::move(participants);
    return record;
}

}  // namespace tovik
