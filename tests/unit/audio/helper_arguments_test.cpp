#include "core/frame/helper_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

struct ParseCase {
    std::vector<std::string> words;
    std::optional<std::int64_t> interval;
    bool timestamps;
    std::vector<std::string> ignored;
};

class ParseArguments : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArguments, GivesIntervalTimestampsAndIgnoredWords) {
    const ParseCase& c = GetParam();
    const HelperArguments parsed = parseArguments(c.words);
    EXPECT_EQ(parsed.speakerIntervalMs, c.interval);
    EXPECT_EQ(parsed.timestamps, c.timestamps);
    EXPECT_EQ(parsed.ignored, c.ignored);
}

const std::string twentyDigits = "12345678901234567890";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArguments,
    ::testing::Values(
        ParseCase{{}, std::nullopt, false, {}},
        ParseCase{{"--speakers"}, 200, false, {}},
        ParseCase{{"--speakers", "1000"}, 1000, false, {}},
        ParseCase{{"--speakers", "50"}, 50, false, {}},
        ParseCase{{"--speakers", "5000"}, 5000, false, {}},
        ParseCase{{"--speakers", "49"}, 200, false, {"--speakers 49"}},
        ParseCase{{"--speakers", "5001"}, 200, false, {"--speakers 5001"}},
        ParseCase{{"--speakers", "+300"}, 300, false, {}},
        ParseCase{{"--speakers", "-5"}, 200, false, {"--speakers -5"}},
        ParseCase{{"--speakers", "0080"}, 80, false, {}},
        // Out of range values are re-written in canonical form.
        ParseCase{{"--speakers", "+00007"}, 200, false, {"--speakers 7"}},
        ParseCase{{"--speakers", "-0"}, 200, false, {"--speakers 0"}},
        ParseCase{{"--speakers", "abc"}, 200, false, {"abc"}},
        ParseCase{{"--speakers", "--timestamps"}, 200, true, {}},
        ParseCase{{"--speakers", twentyDigits}, 200, false, {twentyDigits}},
        ParseCase{{"--speakers", "100", "--speakers"}, 200, false, {}},
        ParseCase{{"--speakers", "300", "--speakers", "60"}, 60, false, {}},
        ParseCase{{"--Timestamps", "--speakers=300", "-t", "--"},
                  std::nullopt,
                  false,
                  {"--Timestamps", "--speakers=300", "-t", "--"}},
        ParseCase{{"--speakers", ""}, 200, false, {""}},
        ParseCase{{"300", "--timestamps", "--timestamps"}, std::nullopt, true, {"300"}}));

TEST(ParseArguments, MicrophoneIsOneExactWordBesideTheOthers) {
    struct Case {
        std::vector<std::string> words;
        bool microphone;
        std::optional<std::int64_t> interval;
        std::vector<std::string> ignored;
    };
    const std::vector<Case> cases = {
        {{"--microphone"}, true, std::nullopt, {}},
        // Not a number: --speakers keeps its default and the word counts on its own.
        {{"--speakers", "--microphone", "--timestamps"}, true, 200, {}},
        {{"--microphone", "--microphone"}, true, std::nullopt, {}},
        {{"--Microphone", "--microphone=1", "--mic"},
         false,
         std::nullopt,
         {"--Microphone", "--microphone=1", "--mic"}},
    };
    for (const Case& c : cases) {
        const HelperArguments parsed = parseArguments(c.words);
        EXPECT_EQ(parsed.microphone, c.microphone) << c.words.front();
        EXPECT_EQ(parsed.speakerIntervalMs, c.interval) << c.words.front();
        EXPECT_EQ(parsed.ignored, c.ignored) << c.words.front();
    }
}

struct IntegerCase {
    std::string word;
    std::optional<std::int64_t> value;
};

class DecimalInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(DecimalInteger, AcceptsOnlySignAndAsciiDigitsWithin64Bits) {
    EXPECT_EQ(decimalInteger(GetParam().word), GetParam().value) << GetParam().word;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalInteger,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"0080", 80}, IntegerCase{"+12", 12},
                      IntegerCase{"-12", -12}, IntegerCase{"9223372036854775807", INT64_MAX},
                      IntegerCase{"-9223372036854775808", INT64_MIN},
                      IntegerCase{"9223372036854775808", std::nullopt},
                      IntegerCase{"-9223372036854775809", std::nullopt},
                      IntegerCase{"", std::nullopt}, IntegerCase{"+", std::nullopt},
                      IntegerCase{"-", std::nullopt}, IntegerCase{"+-5", std::nullopt},
                      IntegerCase{"--5", std::nullopt}, IntegerCase{" 5", std::nullopt},
                      IntegerCase{"5 ", std::nullopt}, IntegerCase{"1e3", std::nullopt},
                      IntegerCase{"0x10", std::nullopt},
                      IntegerCase{"\xd9\xa3", std::nullopt}));  // Arabic-Indic three

}  // namespace
}  // namespace tovik
