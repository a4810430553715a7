#pragma once
#include <cstdint>
#include <vector>

#include "core/ax/window_state.h"
#include "core/frame/status_writer.h"
#include "core/speakers/participant.h"
#include "core/speakers/reader_result.h"

namespace tovik {

// {"type":"speaker-state","t":...,"app":...,"ok":...,"window_state":...,"speaking":[...],
// "self_excluded":...}: the verdict of one poll. "app" is null without an application;
// the speakers and the self flag count only in the ok state.
StatusRecord speakerStateRecord(std::int64_t t, const StateReport& report,
                                const ReaderResult& result);

// {"type":"speaker-roster","t":...,"app":...,"participants":[{"name","muted","role"}...]}:
// the roster in its given order; an unknown microphone state or an absent role is null.
StatusRecord speakerRosterRecord(std::int64_t t, MeetingApp app,
                                 const std::vector<Participant>& roster);

}  // namespace tovik
