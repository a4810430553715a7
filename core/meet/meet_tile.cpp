#include "core/meet/meet_tile.h"

#include "core/meet/meet_vocabulary.h"
#include "core/speakers/unicode_text.h"

namespace tovik {

bool operator==(const MeetTile& a, const MeetTile& b) {
    return a.hasSelfHint == b.hasSelfHint && a.hasMutedIcon == b.hasMutedIcon &&
           a.classes == b.classes && text::canonicallyEqual(a.name, b.name);
}

std::optional<std::string> meetTileName(const std::vector<std::string>& texts) {
    for (const std::string& entry : texts) {
        if (!text::isValidUtf8(entry)) return std::nullopt;
        const std::string_view candidate = text::trimmed(entry, text::TrimSet::whiteSpaceAndNewlines);
        if (candidate.empty() || isMeetSelfSentence(candidate)) continue;
        if (text::hasSuffix(text::matchKey(candidate), "(presentation)")) return std::nullopt;
        return std::string(candidate);
    }
    return std::nullopt;
}

}  // namespace tovik
