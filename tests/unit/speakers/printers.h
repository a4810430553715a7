#pragma once
// Readable failure messages for the speaker value types.
#include <optional>
#include <ostream>
#include <string>

#include "core/meet/meet_self_tracker.h"
#include "core/speakers/participant.h"
#include "core/teams/teams_tile_title.h"

namespace tovik {

inline std::string describe(const std::optional<bool>& muted) {
    return muted ? (*muted ? "muted" : "unmuted") : "muted?";
}

inline std::string describe(const std::optional<std::string>& role) {
    return role ? "role " + *role : "no role";
}

inline void PrintTo(const Participant& p, std::ostream* out) {
    *out << "{" << p.name << ", " << describe(p.muted) << ", " << describe(p.role) << "}";
}

inline void PrintTo(const TeamsTileTitle& t, std::ostream* out) {
    *out << "{" << t.name << ", " << describe(t.muted) << ", " << describe(t.role)
         << (t.hasSelfPrefix ? ", self prefix}" : "}");
}

inline void PrintTo(const SelfLocation& l, std::ostream* out) {
    switch (l.kind()) {
        case SelfLocation::Kind::tile: *out << "tile(" << l.index() << ")"; break;
        case SelfLocation::Kind::hidden: *out << "hidden"; break;
        case SelfLocation::Kind::unknown: *out << "unknown"; break;
    }
}

}  // namespace tovik
