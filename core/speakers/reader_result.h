#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/speakers/participant.h"

namespace tovik {

// What a meeting reader reports about one read of a meeting window. The defaults are the
// result of a poll on which no reader ran.
struct ReaderResult {
    // Names seen speaking on this read, the local user left out.
    std::vector<std::string> speaking;
    // The reader accounted for the local user, so speaking is known to leave them out.
    bool selfExcluded = false;
    // The full participant list in sortedRoster order; absent when this read could not
    // produce a complete one. An empty list is a roster.
    std::optional<std::vector<Participant>> roster;
    // False when the reader reached the window but not the call layout it expects.
    bool layoutRecognised = true;

    bool operator==(const ReaderResult&) const = default;
};

}  // namespace tovik
