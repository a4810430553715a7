#include "core/teams/teams_tile_title.h"

#include <gtest/gtest.h>

#include "tests/unit/speakers/printers.h"

#include <optional>
#include <string>
#include <vector>

using namespace tovik;

namespace {

TeamsTileTitle tile(std::string name, std::optional<bool> muted,
                    std::optional<std::string> role = std::nullopt, bool self = false) {
    return {std::move(name), muted, std::move(role), self};
}

struct Case {
    std::string title;
    std::optional<TeamsTileTitle> expected;
};

void expectParses(const std::vector<Case>& cases, const TeamsLabels* labels = nullptr) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const auto parsed = labels ? parseTeamsTile(c.title, *labels) : parseTeamsTile(c.title);
        EXPECT_EQ(parsed, c.expected);
    }
}

constexpr auto none = std::nullopt;

}  // namespace

TEST(ParseTeamsTile, EnglishTitles) {
    expectParses({
        {"Jane Doe, muted", tile("Jane Doe", true)},
        {"Jane Doe, Unmuted, Context menu", tile("Jane Doe", false)},
        {"Jane Doe, muted, unmuted", tile("Jane Doe", false)},
        {"Jane Doe, video is on", tile("Jane Doe", none)},
        {"Jane Doe, context menu", tile("Jane Doe", false)},
        {"Jane Doe, Share context menu options", tile("Jane Doe", false)},
        {"Jane Doe, video is on, muted", tile("Jane Doe", true)},
        {"Jane Doe (Guest), muted", tile("Jane Doe", true, "guest")},
        {"Jane Doe (unverified), muted", tile("Jane Doe", true, "guest")},
        {"Jane Doe (Guest) (Unverified), muted", tile("Jane Doe (Guest)", true, "guest")},
        {"Myself video, Jane Doe", tile("Jane Doe", none, none, true)},
        {"MYSELF VIDEO, Jane Doe, Muted", tile("Jane Doe", true, none, true)},
        {"Myself video, Jane Doe (Guest)", tile("Jane Doe", none, "guest", true)},
        {"Doe, Jane, muted", tile("Doe, Jane", true)},
        {" Doe , \tJane , muted ", tile("Doe, Jane", true)},
        {"Jane Doe, muted, Presenting", tile("Jane Doe", true)},
        {"Jane Doe, Presenting, muted", tile("Jane Doe, Presenting", true)},
        {"Jane Doe, muted, Share context menu", tile("Jane Doe", true)},
    });
}

TEST(ParseTeamsTile, NotTiles) {
    expectParses({
        {"Jane Doe", none},          // no label and no self prefix
        {"muted", none},             // the first part is never a label
        {", muted", none},           // empty first part
        {"Myself video, ", none},    // nothing after the prefix
        {"(Guest), muted", none},    // nothing left once the tag is removed
        {"Jane Doe,muted", none},    // no space after the comma: one part
        {"Jane Doe, mutedx", none},  // no whole-part label
        {"", none},
        {"Jane \xff, muted", none},  // not UTF-8
    });
}

TEST(ParseTeamsTile, LineBreaksAreNotWhiteSpace) {
    // Trimming removes spaces and tabs only: a part "muted\n" is no label.
    EXPECT_EQ(parseTeamsTile("Jane Doe, muted\n"), std::nullopt);
    EXPECT_EQ(parseTeamsTile("Jane Doe\n, muted"), tile("Jane Doe\n", true));
    // A no-break space is white space.
    EXPECT_EQ(parseTeamsTile("Jane Doe,\xc2\xa0muted\xc2\xa0"), std::nullopt);  // no ", " split
    EXPECT_EQ(parseTeamsTile("Jane Doe, \xc2\xa0muted\xc2\xa0"), tile("Jane Doe", true));
}

TEST(ParseTeamsTile, CanonicallyEquivalentSpellings) {
    const std::string composed = "Zo\xc3\xab";     // ë as one code point
    const std::string decomposed = "Zoe\xcc\x88";  // e and a combining diaeresis

    // The name keeps the spelling of the title, and equals the other spelling.
    const auto parsed = parseTeamsTile(decomposed + " (GUEST), MUTED");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, decomposed);
    EXPECT_EQ(*parsed, tile(composed, true, "guest"));

    // A combining mark after a guest tag makes the tag's last character another one.
    EXPECT_EQ(parseTeamsTile("Zoe (Guest)\xcc\x88, muted"), tile("Zoe (Guest)\xcc\x88", true));
}

TEST(ParseTeamsTile, AnotherLanguageTable) {
    // A table whose self prefix lower-cases to more code points ("İ" becomes "i" and a
    // combining dot) and whose labels are not ASCII: the prefix is removed from the title as
    // written, by its length in characters.
    const TeamsLabels labels{
        .language = "xx",
        .selfPrefixes = {"\xc4\xb0" "ch, ", "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb Me, "},
        .muted = {"stumm"},
        .unmuted = {"r\xc3\xa9veill\xc3\xa9"},
        .otherLabels = {},
        .contextMenu = {"kontextmen\xc3\xbc"},
        .guestTags = {"(Gast)"},
        .contextMenuMeansUnmuted = false,
    };
    expectParses(
        {
            {"\xc4\xb0" "CH, Jane, stumm", tile("Jane", true, none, true)},
            {"\xc4\xb0" "ch, Jane", tile("Jane", none, none, true)},
            // The woman-technologist emoji with a skin tone is one character of the prefix.
            {"\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb ME, Jane",
             tile("Jane", none, none, true)},
            {"Jane, RE\xcc\x81VEILLE\xcc\x81", tile("Jane", false)},
            {"Jane, Kontextmenu\xcc\x88", tile("Jane", none)},  // no unmuted meaning here
            {"Jane (gast), stumm", tile("Jane", true, "guest")},
            {"Jane, muted", none},  // the English labels are not in this table
        },
        &labels);
}

TEST(TeamsTileHints, ContextMenuThenSelfPrefix) {
    EXPECT_EQ(teamsTileHints(), (std::vector<std::string>{"context menu", "myself video"}));
    ASSERT_EQ(teamsLabelTables().size(), 1u);
    EXPECT_EQ(teamsLabelTables().front().language, "en");
}
