#include "core/meet/meet_call_key.h"

#include <gtest/gtest.h>

using namespace tovik;

TEST(MeetCallKey, Table) {
    struct Case {
        std::string url;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"https://meet.google.com/abc-defg-hij", "abc-defg-hij"},
        {"https://meet.google.com/abc-defg-hij?authuser=1&x=aaa-bbbb-ccc#ddd-eeee-fff",
         "abc-defg-hij"},
        {"https://meet.google.com/ABC-DEFG-HIJ", "/ABC-DEFG-HIJ"},  // case-sensitive pattern
        {"https://meet.google.com/lookup/xyzabc-defg-hijk", "abc-defg-hij"},  // first match
        {"https://meet.google.com/%61bc-defg-hij", "abc-defg-hij"},  // percent-decoded
        {"https://meet.google.com/landing", "/landing"},
        {"https://meet.google.com/a%20b/", "/a b/"},
        {"https://meet.google.com/new?hs=1", "/new"},
        {"https://sub.meet.google.com/abc-defg-hij", "abc-defg-hij"},
        {"https://meet.google.com:443/abc-defg-hij", "abc-defg-hij"},
        {"https://meet.google.com/", std::nullopt},
        {"https://meet.google.com", std::nullopt},
        {"https://meet.google.com?abc-defg-hij", std::nullopt},
        {"https://example.com/abc-defg-hij", std::nullopt},
        {"https://meet.google.com.evil.test/abc-defg-hij", std::nullopt},
        {"https://MEET.GOOGLE.COM/abc-defg-hij", std::nullopt},  // case-sensitive host
        {"/abc-defg-hij", std::nullopt},                         // no host
        {"not a url", std::nullopt},
        {"", std::nullopt},
        {"https://meet.google.com/%FF", std::nullopt},  // decodes to bytes that are not UTF-8
        {"https://meet.google.com/\xc3\xa4", std::nullopt},  // not a valid URL character
        {std::string("https://meet.google.com/abc\0-defg-hij", 37), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(meetCallKey(c.url), c.key);
    }
}
