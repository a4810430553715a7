#pragma once
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// One participant tile of one Meet read.
struct MeetTile {
    std::string name;               // chosen by meetTileName; never empty
    std::set<std::string, std::less<>> classes;  // DOM classes of the tile's root element
    bool hasSelfHint = false;       // the tile shows a self sentence or a self control
    bool hasMutedIcon = false;      // the tile's subtree holds the muted-microphone icon

    // Field by field; the name as canonically equivalent text.
    friend bool operator==(const MeetTile& a, const MeetTile& b);
};

// The name of a tile from its texts in tree order: the first text that, trimmed of white
// space and line breaks, is neither empty nor a self sentence. Absent when there is none,
// when that text ends with "(presentation)" in any case (the tile shows a presentation, and
// is never named after a later text), or when a text reached on the way is not UTF-8.
std::optional<std::string> meetTileName(const std::vector<std::string>& texts);

}  // namespace tovik
