#include "core/meet/meet_call.h"

#include <string>

#include "core/meet/meet_vocabulary.h"
#include "core/speakers/sorted_roster.h"

namespace tovik {
namespace {

bool hasSpeakingClass(const MeetTile& tile) {
    return tile.classes.contains(meetSpeakingClass);
}

ReaderResult unrecognised() {
    ReaderResult result;
    result.layoutRecognised = false;
    return result;
}

}  // namespace

bool SpeakingMarker::observe(const std::vector<MeetTile>& tiles) {
    for (const MeetTile& tile : tiles) {
        if (hasSpeakingClass(tile)) seen_ = true;
    }
    return seen_;
}

void MuteIcon::observe(const std::vector<MeetTile>& tiles) {
    for (const MeetTile& tile : tiles) {
        if (tile.hasMutedIcon) seen_ = true;
    }
}

std::optional<bool> MuteIcon::muted(const MeetTile& tile) const {
    if (!seen_) return std::nullopt;
    return tile.hasMutedIcon;
}

ReaderResult MeetCall::observe(const std::vector<MeetTile>& tiles, bool complete) {
    const bool marked = marker_.observe(tiles);
    mute_.observe(tiles);
    const SelfLocation self = selfTracker_.locate(tiles);

    if (tiles.empty() || !marked) return unrecognised();
    if (self.kind() == SelfLocation::Kind::unknown) return unrecognised();
    const auto isSelf = [&](std::size_t i) {
        return self.kind() == SelfLocation::Kind::tile && self.index() == i;
    };

    std::vector<std::string> speaking;
    std::vector<Participant> participants;
    participants.reserve(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const MeetTile& tile = tiles[i];
        if (!isSelf(i) && hasSpeakingClass(tile)) speaking.push_back(tile.name);
        participants.push_back({tile.name, mute_.muted(tile),
                                isSelf(i) ? std::optional<std::string>("self") : std::nullopt});
    }

    ReaderResult result;
    result.speaking = uniqueSortedNames(std::move(speaking));
    result.selfExcluded = true;  // the user's tile is either marked or known to be absent
    if (complete) result.roster = sortedRoster(std::move(participants));
    return result;
}

void MeetCall::reset() {
    selfTracker_.reset();
    marker_.reset();
    mute_.reset();
}

}  // namespace tovik
