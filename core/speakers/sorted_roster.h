#pragma once
#include <string>
#include <vector>

#include "core/speakers/participant.h"

namespace tovik {

// The one order in which every roster leaves a reader, a stable sort by: name (code point
// order of the NFC forms, case-sensitive, so "Z" before "a"); then role, absent counting as
// the empty text; then microphone state, unknown before unmuted before muted.
std::vector<Participant> sortedRoster(std::vector<Participant> participants);

// The names with canonically equivalent duplicates removed (the first spelling stays),
// sorted by code point order of their NFC forms, case-sensitive.
std::vector<std::string> uniqueSortedNames(std::vector<std::string> names);

}  // namespace tovik
