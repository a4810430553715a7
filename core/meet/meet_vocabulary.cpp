#include "core/meet/meet_vocabulary.h"

#include <string>

#include "core/speakers/unicode_text.h"

namespace tovik {

bool isMeetSelfSentence(std::string_view text) {
    if (!text::isValidUtf8(text)) return false;
    const std::string normal = text::canonical(text);
    for (std::string_view sentence : meetSelfSentences) {
        if (text::contains(normal, sentence)) return true;
    }
    return false;
}

bool isMeetSelfControlLabel(std::string_view label) {
    if (isMeetSelfSentence(label)) return true;
    if (!text::isValidUtf8(label)) return false;
    const std::string_view core = text::trimmed(label, text::TrimSet::whiteSpaceAndNewlines);
    for (std::string_view button : meetSelfButtonLabels) {
        if (text::canonicallyEqual(core, button)) return true;
    }
    return false;
}

}  // namespace tovik
