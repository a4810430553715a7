#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/meet/meet_tile.h"

namespace tovik {

// Where the user's own tile is in one read's tile list.
class SelfLocation {
public:
    enum class Kind {
        tile,     // at index()
        hidden,   // known to be absent from the tiles
        unknown,  // cannot be told
    };

    static SelfLocation tile(std::size_t index) { return {Kind::tile, index}; }
    static SelfLocation hidden() { return {Kind::hidden, 0}; }
    static SelfLocation unknown() { return {Kind::unknown, 0}; }

    Kind kind() const { return kind_; }
    std::size_t index() const { return index_; }  // meaningful for tile only

    bool operator==(const SelfLocation&) const = default;

private:
    SelfLocation(Kind kind, std::size_t index) : kind_(kind), index_(index) {}

    Kind kind_;
    std::size_t index_;
};

// Locates the user's own tile across the reads of one call. A single tile with a self hint
// is the user's, and its name is remembered; on reads without a hint the tile with that
// name is the user's, as long as the name was never seen on two tiles at once.
class MeetSelfTracker {
public:
    SelfLocation locate(const std::vector<MeetTile>& tiles);
    void reset();

private:
    std::optional<std::string> name_;
    bool nameShared_ = false;  // sticky until reset
};

}  // namespace tovik
