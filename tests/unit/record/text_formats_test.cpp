// The recording's text formats: WebVTT cues, mov_text samples and the events journal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/record/event_journal.h"
#include "tools/record/mov_text.h"
#include "tools/record/web_vtt.h"

namespace tovik::record {
namespace {

TEST(WebVttTest, TimesAndCues) {
    EXPECT_EQ(webVttTime(0), "00:00:00.000");
    EXPECT_EQ(webVttTime(3'723'456), "01:02:03.456");
    EXPECT_EQ(webVttTime(360'000'000), "100:00:00.000");
    EXPECT_EQ(webVttTime(-5), "00:00:00.000");
    EXPECT_EQ(webVttCue(1500, 4000, "Ana Lopez"), "00:00:01.500 --> 00:00:04.000\nAna Lopez\n\n");
    EXPECT_EQ(webVttHeader().rfind("WEBVTT\n\n", 0), 0u);
}

TEST(WebVttTest, NamesCannotBreakTheCue) {
    // Markup characters become entities; a line break would end the cue.
    EXPECT_EQ(webVttCue(0, 1, "<b>R&D</b>\n\nNOTE -->"),
              "00:00:00.000 --> 00:00:00.001\n&lt;b&gt;R&amp;D&lt;/b&gt;  NOTE --&gt;\n\n");
}

TEST(MovTextTest, SamplesCarryTheirLengthAndTheDescriptionItsFontTable) {
    const std::vector<std::uint8_t> sample = movTextSample("Ana");
    EXPECT_EQ(sample, (std::vector<std::uint8_t>{0, 3, 'A', 'n', 'a'}));
    EXPECT_EQ(movTextSample(""), (std::vector<std::uint8_t>{0, 0}));

    // A text too long for 16 bits is cut before the character that does not fit whole.
    std::string long_text(0xFFFE, 'a');
    long_text += "\xC3\xA9";  // é at bytes 0xFFFE and 0xFFFF
    const std::vector<std::uint8_t> cut = movTextSample(long_text);
    EXPECT_EQ(cut.size(), 2u + 0xFFFE);
    EXPECT_EQ(cut[0], 0xFF);
    EXPECT_EQ(cut[1], 0xFE);

    const std::vector<std::uint8_t> description = movTextSampleDescription();
    ASSERT_EQ(description.size(), 30u + 23u);
    EXPECT_EQ(std::string(description.begin() + 34, description.begin() + 38), "ftab");
    EXPECT_EQ(description[33], 23);  // the font table box's size
}

TEST(EventJournalTest, HelperLinesGoInAsWrittenWithTheirArrivalTime) {
    const std::string raw = R"({"event":"capturing","app":"Editor"})";
    const std::string line = journalLine(1700000000123, "tovik-window-tap", raw);
    EXPECT_EQ(line, R"({"ms":1700000000123,"from":"tovik-window-tap","line":)" + raw + "}\n");
    const auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["line"]["app"], "Editor");
}

TEST(EventJournalTest, AnythingElseGoesInAsText) {
    const std::string cases[] = {"not json",         R"({"a":1} trailing)", "[1,2]",
                                 R"({"a":1,"a":2})", "{\"a\":\"\xFF\"}",    ""};
    for (const std::string& raw : cases) {
        const std::string line = journalLine(5, "tovik-audio-tap", raw);
        const auto parsed = nlohmann::json::parse(line);  // always one valid JSON object
        EXPECT_TRUE(parsed.contains("text")) << raw;
        EXPECT_FALSE(parsed.contains("line")) << raw;
        EXPECT_EQ(line.back(), '\n');
    }
}

TEST(EventJournalTest, ExitsAndTheRecordingsStartAndEnd) {
    EXPECT_EQ(journalExit(7, "tovik-audio-tap", 0, std::nullopt),
              "{\"ms\":7,\"from\":\"tovik-audio-tap\",\"exit\":0}\n");
    EXPECT_EQ(journalExit(7, "tovik-window-tap", std::nullopt, 9),
              "{\"ms\":7,\"from\":\"tovik-window-tap\",\"signal\":9}\n");
    const auto started = nlohmann::json::parse(journalRecording(3, "started", "a \"b\".mp4"));
    EXPECT_EQ(started["from"], "tovik-record");
    EXPECT_EQ(started["recording"], "started");
    EXPECT_EQ(started["file"], "a \"b\".mp4");
}

}  // namespace
}  // namespace tovik::record
