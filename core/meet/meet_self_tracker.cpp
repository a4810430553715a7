#include "core/meet/meet_self_tracker.h"

#include "core/speakers/unicode_text.h"

namespace tovik {

SelfLocation MeetSelfTracker::locate(const std::vector<MeetTile>& tiles) {
    std::vector<std::size_t> hinted;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].hasSelfHint) hinted.push_back(i);
    }
    if (hinted.size() >= 2) return SelfLocation::unknown();
    if (hinted.size() == 1) {
        name_ = tiles[hinted.front()].name;
    } else if (!name_) {
        return SelfLocation::unknown();
    }

    std::size_t named = 0;
    std::size_t namedAt = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (text::canonicallyEqual(tiles[i].name, *name_)) {
            if (named == 0) namedAt = i;
            ++named;
        }
    }
    if (named >= 2) nameShared_ = true;

    if (hinted.size() == 1) return SelfLocation::tile(hinted.front());
    if (named == 0) return SelfLocation::hidden();
    if (named == 1 && !nameShared_) return SelfLocation::tile(namedAt);
    return SelfLocation::unknown();
}

void MeetSelfTracker::reset() {
    name_.reset();
    nameShared_ = false;
}

}  // namespace tovik
