#include "core/speakers/participant.h"

#include "core/speakers/unicode_text.h"

namespace tovik {

bool operator==(const Participant& a, const Participant& b) {
    if (a.muted != b.muted || a.role.has_value() != b.role.has_value()) return false;
    if (a.role && !text::canonicallyEqual(*a.role, *b.role)) return false;
    return text::canonicallyEqual(a.name, b.name);
}

}  // namespace tovik
