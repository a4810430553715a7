#pragma once
#include <optional>
#include <vector>

#include "core/ax/window_state.h"
#include "core/speakers/participant.h"

namespace tovik {

// Lets a roster through only when it changed while the window is in the ok state. A poll
// that is not ok forgets the last roster, so the next ok poll reports it again; a poll
// whose reader yields no roster neither reports nor forgets.
class RosterGate {
public:
    // The roster to report on this poll; absent when none is to be reported.
    std::optional<std::vector<Participant>> next(
        const StateReport& report, const std::optional<std::vector<Participant>>& roster);

private:
    std::optional<std::vector<Participant>> lastSent_;
};

}  // namespace tovik
