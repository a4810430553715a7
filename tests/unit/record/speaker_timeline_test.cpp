#include "tools/record/speaker_timeline.h"

#include <gtest/gtest.h>

namespace tovik::record {
namespace {

using Names = std::vector<std::string>;

std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> spans(
    const SpeakerChanges& changes) {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> result;
    for (const SpeakerSpan& span : changes.ended)
        result.emplace_back(span.name, span.startMs, span.endMs);
    return result;
}

TEST(SpeakerTimelineTest, ANameSpeaksFromTheFirstPollThatListsItToTheFirstThatDoesNot) {
    SpeakerTimeline timeline;
    EXPECT_TRUE(spans(timeline.poll(0, {})).empty());
    EXPECT_TRUE(spans(timeline.poll(200, {"Ana Lopez"})).empty());
    EXPECT_TRUE(spans(timeline.poll(400, {"Ana Lopez"})).empty());
    const SpeakerChanges changes = timeline.poll(600, {"Ben Ito"});
    EXPECT_EQ(spans(changes), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                                  {"Ana Lopez", 200, 600}}));
    ASSERT_TRUE(changes.caption);
    EXPECT_EQ(changes.caption->text, "Ana Lopez");
    EXPECT_EQ(changes.caption->startMs, 200);
    EXPECT_EQ(changes.caption->endMs, 600);
    EXPECT_EQ(timeline.speakingNow(), Names{"Ben Ito"});
}

TEST(SpeakerTimelineTest, CaptionsNameEveryoneSpeakingInTheOrderTheyBegan) {
    SpeakerTimeline timeline;
    timeline.poll(0, {"Ben Ito"});
    // The reader lists them in its own order; the caption keeps who came first.
    const SpeakerChanges both = timeline.poll(200, {"Ana Lopez", "Ben Ito"});
    EXPECT_TRUE(both.ended.empty());
    EXPECT_EQ(both.caption->text, "Ben Ito");
    const SpeakerChanges reordered = timeline.poll(400, {"Ben Ito", "Ana Lopez"});
    EXPECT_FALSE(reordered.caption);  // same people: the caption goes on
    const SpeakerChanges anaLeft = timeline.poll(600, {"Ben Ito"});
    EXPECT_EQ(anaLeft.caption->text, "Ben Ito, Ana Lopez");
    EXPECT_EQ(anaLeft.caption->startMs, 200);
    EXPECT_EQ(spans(anaLeft), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                                  {"Ana Lopez", 200, 600}}));
    const SpeakerChanges end = timeline.finish(1000);
    EXPECT_EQ(
        spans(end),
        (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{"Ben Ito", 0, 1000}}));
    EXPECT_EQ(end.caption->text, "Ben Ito");
    EXPECT_EQ(end.caption->startMs, 600);
    EXPECT_EQ(timeline.everSpoke(), (Names{"Ben Ito", "Ana Lopez"}));
    EXPECT_TRUE(timeline.finish(2000).ended.empty());
}

TEST(SpeakerTimelineTest, SplitWritesALongCaptionInContiguousPieces) {
    SpeakerTimeline timeline;
    EXPECT_FALSE(timeline.split());
    timeline.poll(100, {"Ana Lopez"});
    EXPECT_FALSE(timeline.split());  // nothing between the start and the last poll yet
    timeline.poll(300, {"Ana Lopez"});
    const std::optional<Caption> first = timeline.split();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->startMs, 100);
    EXPECT_EQ(first->endMs, 300);
    timeline.poll(500, {"Ana Lopez"});
    const SpeakerChanges stopped = timeline.poll(700, {});
    EXPECT_EQ(stopped.caption->startMs, 300);
    EXPECT_EQ(stopped.caption->endMs, 700);
    // The span for the subtitles file is not split.
    EXPECT_EQ(stopped.ended.front().startMs, 100);
}

TEST(SpeakerTimelineTest, PollsOutOfOrderAndRepeatedNamesChangeNothingOdd) {
    SpeakerTimeline timeline;
    timeline.poll(1000, {"Ana Lopez", "Ana Lopez", ""});
    EXPECT_EQ(timeline.speakingNow(), Names{"Ana Lopez"});
    // A poll stamped earlier than the one before counts as taken at the same time, so no
    // span ends before it began.
    const SpeakerChanges changes = timeline.poll(900, {});
    EXPECT_TRUE(changes.ended.empty());
    EXPECT_FALSE(changes.caption);
    EXPECT_TRUE(timeline.speakingNow().empty());
}

}  // namespace
}  // namespace tovik::record
