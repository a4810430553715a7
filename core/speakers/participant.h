#pragma once
#include <optional>
#include <string>

namespace tovik {

// One entry of a roster as a meeting reader found it.
struct Participant {
    std::string name;
    std::optional<bool> muted;        // true muted, false unmuted, absent unknown
    std::optional<std::string> role;  // for example "self" or "guest"; absent when none

    // Equal when all three fields are; names and roles compare as canonically
    // equivalent text, so a composed and a decomposed spelling are the same name.
    friend bool operator==(const Participant& a, const Participant& b);
};

}  // namespace tovik
