#include "core/meet/meet_tile.h"

#include <gtest/gtest.h>

#include "core/meet/meet_vocabulary.h"

using namespace tovik;

TEST(MeetTileName, FirstUsableTextDecides) {
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"blank texts skipped, trimmed", {"", "  Jane Doe \n"}, "Jane Doe"},
        {"self sentence skipped",
         {"Others might see more of your background", "Jane Doe"}, "Jane Doe"},
        {"tabs and separators trimmed", {"\t\xe2\x80\xa8Jane\xc2\x85"}, "Jane"},
        {"presentation", {"Jane Doe (Presentation)"}, std::nullopt},
        {"a presentation is never named after a later text",
         {"Jane Doe (presentation)", "Jane Doe"}, std::nullopt},
        {"an accented letter makes it another word",
         {"Jane (PRESENTATIO\xcc\x81N)"}, "Jane (PRESENTATIO\xcc\x81N)"},
        {"presentation, upper case", {"Jane (PRESENTATION) "}, std::nullopt},
        {"only self sentences", {"You might still see your full video"}, std::nullopt},
        {"empty list", {}, std::nullopt},
        {"not UTF-8", {"\xff", "Jane"}, std::nullopt},
        {"not UTF-8 after the decision", {"Jane", "\xff"}, "Jane"},
        {"decomposed name kept as written", {"Zoe\xcc\x88"}, "Zoe\xcc\x88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(meetTileName(c.texts), c.name);
    }
}

TEST(MeetSelfHints, SentencesAndControlLabels) {
    EXPECT_TRUE(isMeetSelfSentence("Others might see more of your background"));
    EXPECT_TRUE(isMeetSelfSentence("They might still see your full video."));
    EXPECT_FALSE(isMeetSelfSentence("Might see more of your background"));  // case-sensitive
    EXPECT_FALSE(isMeetSelfSentence("\xff might see more of your background"));

    struct Case {
        const char* label;
        bool self;
    };
    const Case labels[] = {
        {" Reframe ", true},
        {"Reframe", true},
        {"\nBackgrounds and effects\t", true},
        {"Backgrounds and effects", true},
        {"reframe", false},
        {"Reframe now", false},
        {"might still see your full video", true},
        {"", false},
    };
    for (const Case& c : labels) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(isMeetSelfControlLabel(c.label), c.self);
    }
}
