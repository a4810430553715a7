#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/teams/teams_labels.h"

namespace tovik {

// What the title of one Teams participant tile says. A title packs the name and the status
// into one sentence of parts separated by ", ", for example "Jane Doe, muted, context menu".
struct TeamsTileTitle {
    std::string name;                 // never empty; in the case it had in the title
    std::optional<bool> muted;        // absent when the title says nothing about it
    std::optional<std::string> role;  // "guest" when the name carried a guest tag
    bool hasSelfPrefix = false;       // the title began with a self prefix

    // Field by field; name and role as canonically equivalent text.
    friend bool operator==(const TeamsTileTitle& a, const TeamsTileTitle& b);
};

// Parses a menu item's title with each table of teamsLabelTables in order; the first table
// that recognises a tile wins. Absent when none does, and for text that is not UTF-8.
std::optional<TeamsTileTitle> parseTeamsTile(std::string_view title);

// Parses a title with one table.
std::optional<TeamsTileTitle> parseTeamsTile(std::string_view title, const TeamsLabels& labels);

}  // namespace tovik
