#include "core/speakers/roster_gate.h"

namespace tovik {

std::optional<std::vector<Participant>> RosterGate::next(
    const StateReport& report, const std::optional<std::vector<Participant>>& roster) {
    if (!report.ok()) {
        lastSent_.reset();
        return std::nullopt;
    }
    if (!roster) return std::nullopt;
    if (lastSent_ && *lastSent_ == *roster) return std::nullopt;
    lastSent_ = roster;
    return roster;
}

}  // namespace tovik
