#include "tools/record/record_arguments.h"

#include <gtest/gtest.h>

#include "tools/record/output_paths.h"

namespace tovik::record {
namespace {

using Action = RecordCommand::Action;

struct Accepted {
    std::vector<std::string> words;
    Action action;
    std::optional<std::string> output;
    std::optional<std::int64_t> seconds;
    bool speakers;
    bool microphone = true;
};

TEST(RecordArgumentsTest, AcceptsTheDocumentedForms) {
    const Accepted cases[] = {
        {{}, Action::record, std::nullopt, std::nullopt, true},
        {{"call.mp4"}, Action::record, "call.mp4", std::nullopt, true},
        {{"call.mp4", "--seconds", "10"}, Action::record, "call.mp4", 10, true},
        {{"--seconds=5", "--no-speakers", "x.mp4"}, Action::record, "x.mp4", 5, false},
        {{"--no-speakers"}, Action::record, std::nullopt, std::nullopt, false},
        {{"--no-microphone", "x.mp4"}, Action::record, "x.mp4", std::nullopt, true, false},
        {{"--no-speakers", "--no-microphone"}, Action::record, std::nullopt, std::nullopt, false,
         false},
        {{"--", "--odd-name.mp4"}, Action::record, "--odd-name.mp4", std::nullopt, true},
        {{"--seconds", "604800"}, Action::record, std::nullopt, 604800, true},
        {{"--help"}, Action::help, std::nullopt, std::nullopt, true},
        {{"x.mp4", "-h"}, Action::help, "x.mp4", std::nullopt, true},
        {{"--version"}, Action::version, std::nullopt, std::nullopt, true},
    };
    for (const Accepted& expected : cases) {
        const ParsedRecordCommand parsed = parseRecordCommand(expected.words);
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_EQ(parsed.command->action, expected.action);
        EXPECT_EQ(parsed.command->options.output, expected.output);
        EXPECT_EQ(parsed.command->options.seconds, expected.seconds);
        EXPECT_EQ(parsed.command->options.speakers, expected.speakers);
        EXPECT_EQ(parsed.command->options.microphone, expected.microphone);
    }
}

TEST(RecordArgumentsTest, RefusesWhatItCannotDoWithAReason) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--seconds"}, "needs a number"},
        {{"--seconds", "0"}, "whole number of seconds"},
        {{"--seconds", "-3"}, "whole number of seconds"},
        {{"--seconds", "2.5"}, "whole number of seconds"},
        {{"--seconds=ten"}, "whole number of seconds"},
        {{"--seconds", "604801"}, "whole number of seconds"},
        {{"--seconds", "99999999999999999999"}, "whole number of seconds"},
        {{"--verbose"}, "unknown option --verbose"},
        {{"a.mp4", "b.mp4"}, "one output file only"},
        {{"-"}, "cannot go to a pipe"},
        {{""}, "must be a file name"},
    };
    for (const auto& [words, reason] : cases) {
        const ParsedRecordCommand parsed = parseRecordCommand(words);
        EXPECT_FALSE(parsed.command) << words.front();
        EXPECT_NE(parsed.error.find(reason), std::string::npos) << parsed.error;
    }
}

TEST(OutputPathsTest, DefaultNameSortsByTimeAndSidecarsSitBesideTheMovie) {
    EXPECT_EQ(defaultMovieName({2024, 6, 1, 9, 5, 7}), "meeting-2024-06-01_09-05-07.mp4");
    const OutputPaths paths = outputPathsFor("out/call.mp4");
    EXPECT_EQ(paths.movie, "out/call.mp4");
    EXPECT_EQ(paths.speakers, "out/call.mp4.speakers.vtt");
    EXPECT_EQ(paths.events, "out/call.mp4.events.jsonl");
}

}  // namespace
}  // namespace tovik::record
