#include "core/ax/state_tracker.h"

namespace tovik {

StateReport StateTracker::update(bool trusted, const std::vector<WindowObservation>& observations) {
    if (!trusted) return {std::nullopt, WindowState::noAccess};
    if (observations.empty()) {
        if (everSeen_) return {lastApp_, WindowState::closed};
        return {std::nullopt, WindowState::noMeeting};
    }

    // Visible windows are the candidates; only when every window is minimised are they all.
    std::vector<WindowObservation> candidates;
    for (const auto& observation : observations) {
        if (!observation.minimized) candidates.push_back(observation);
    }
    if (candidates.empty()) candidates = observations;

    WindowObservation chosen = candidates.front();
    if (lastOkApp_) {
        for (const auto& candidate : candidates) {
            if (candidate.app == *lastOkApp_) {
                chosen = candidate;
                break;
            }
        }
    }

    everSeen_ = true;
    lastApp_ = chosen.app;
    if (chosen.minimized) return {chosen.app, WindowState::minimized};
    lastOkApp_ = chosen.app;
    return {chosen.app, WindowState::ok};
}

}  // namespace tovik
