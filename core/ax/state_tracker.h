#pragma once
#include <optional>
#include <vector>

#include "core/ax/window_state.h"

namespace tovik {

// Turns the meeting windows seen on each poll into one verdict: which application is
// followed and in which state its window is. It remembers whether any window was ever
// seen (to tell "closed" from "no-meeting"), the application chosen last, and the one
// last followed in the ok state, which it keeps following while that one has a candidate.
// Used on the poll thread only.
class StateTracker {
public:
    // observations: this poll's windows in finder order (Teams before Meet), at most one
    // per application. An untrusted poll or one without windows leaves the tracker as it was.
    StateReport update(bool trusted, const std::vector<WindowObservation>& observations);

private:
    bool everSeen_ = false;
    std::optional<MeetingApp> lastApp_;
    std::optional<MeetingApp> lastOkApp_;
};

}  // namespace tovik
