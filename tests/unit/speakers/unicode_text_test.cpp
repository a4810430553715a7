#include "core/speakers/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace tovik::text;

TEST(UnicodeText, ValidUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Jane", true},
        {"Jos\xc3\xa9", true},
        {std::string("a\0b", 3), true},
        {"\xf0\x9f\x91\x8d", true},   // U+1F44D
        {"\xc3", false},              // truncated
        {"\xc0\x80", false},          // overlong NUL
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // lone continuation byte
        {"ok\xff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

TEST(UnicodeText, LowerCasingIsTheFullLocaleIndependentMapping) {
    struct Case {
        const char* text;
        const char* lower;
    };
    const Case cases[] = {
        {"MYSELF Video, ", "myself video, "},
        {"\xc4\xb0", "i\xcc\x87"},                    // İ becomes i and a combining dot
        {"I", "i"},                                  // no Turkish dotless i
        {"\xe1\xba\x9e", "\xc3\x9f"},                // capital sharp s
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // final sigma
        {"\xe2\x84\xaa", "k"},                       // Kelvin sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lowerCased(c.text), c.lower);
    }
}

TEST(UnicodeText, CanonicalEquivalenceAndOrder) {
    const std::string composed = "Jos\xc3\xa9";    // é as one code point
    const std::string decomposed = "Jose\xcc\x81";  // e and a combining acute
    EXPECT_TRUE(canonicallyEqual(composed, decomposed));
    EXPECT_EQ(canonicalCompare(composed, decomposed), 0);
    EXPECT_EQ(canonical(decomposed), composed);
    EXPECT_FALSE(canonicallyEqual("Jose", decomposed));
    EXPECT_EQ(matchKey("JOSE\xcc\x81"), "jos\xc3\xa9");

    // Code point order, case-sensitive: upper case before lower case, é after z.
    EXPECT_LT(canonicalCompare("Zed", "ann"), 0);
    EXPECT_LT(canonicalCompare("Ann", "ann"), 0);
    EXPECT_LT(canonicalCompare("Josz", decomposed), 0);
    EXPECT_GT(canonicalCompare(decomposed, "Josz"), 0);
}

TEST(UnicodeText, CountsAndRemovesUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"e\xcc\x81", 1},                                              // e + combining acute
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 1},                       // thumbs up, skin tone
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 1},  // family
        {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 1},                       // flag DE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(characterCount(c.text), c.count);
    }

    const std::string thumbs = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
    EXPECT_EQ(dropFirstCharacters(thumbs + "ok", 1), "ok");
    EXPECT_EQ(dropLastCharacters("ok" + thumbs, 1), "ok");
    EXPECT_EQ(dropFirstCharacters("Jose\xcc\x81!", 4), "!");
    EXPECT_EQ(dropLastCharacters("Jose\xcc\x81", 1), "Jos");
    EXPECT_EQ(dropFirstCharacters("ab", 5), "");
    EXPECT_EQ(dropLastCharacters("ab", 2), "");
}

TEST(UnicodeText, MatchesEndOnCharacterBoundaries) {
    // e with U+0331 (macron below) has no precomposed form, so it stays two code points in
    // NFC text while being one character.
    const std::string marked = "e\xcc\xb1x";
    EXPECT_FALSE(hasPrefix(marked, "e"));
    EXPECT_TRUE(hasPrefix(marked, "e\xcc\xb1"));
    EXPECT_FALSE(hasSuffix("xe\xcc\xb1", "e"));
    EXPECT_FALSE(contains("ae\xcc\xb1" "b", "e"));
    EXPECT_TRUE(contains("ae\xcc\xb1" "be", "e"));  // the second e stands alone
    EXPECT_TRUE(contains("share context menu options", "context menu"));
    EXPECT_TRUE(hasSuffix("jane (guest)", "(guest)"));
}

TEST(UnicodeText, TrimSets) {
    struct Case {
        const char* text;
        TrimSet set;
        const char* trimmed;
    };
    const Case cases[] = {
        {" \tJane Doe\t ", TrimSet::whiteSpace, "Jane Doe"},
        {"\xc2\xa0Jane\xe2\x80\x83", TrimSet::whiteSpace, "Jane"},  // no-break and em space
        {"\nJane\n", TrimSet::whiteSpace, "\nJane\n"},              // line breaks stay
        {"\xe2\x80\xa8Jane", TrimSet::whiteSpace, "\xe2\x80\xa8Jane"},
        {" \r\nJane Doe\n", TrimSet::whiteSpaceAndNewlines, "Jane Doe"},
        {"\xc2\x85\x0b\x0cJane\xe2\x80\xa8\xe2\x80\xa9", TrimSet::whiteSpaceAndNewlines, "Jane"},
        {"\t Jane \t", TrimSet::whiteSpaceAndNewlines, "Jane"},
        {"   ", TrimSet::whiteSpace, ""},
        {"a b", TrimSet::whiteSpaceAndNewlines, "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimmed(c.text, c.set), c.trimmed);
    }
}
