#include "tools/record/voice_activity.h"

#include <gtest/gtest.h>

#include <string>

namespace tovik::record {
namespace {

// Frames from time 0, one character each: 'v' voiced, '.' not. The changes as "+t" / "-t".
std::string changesOf(const std::string& frames, bool finish = true) {
    VoiceActivity activity;
    std::string changes;
    auto note = [&](const std::optional<VoiceChange>& change) {
        if (!change) return;
        changes += change->speaking ? '+' : '-';
        changes += std::to_string(change->atMs);
        changes += ' ';
    };
    for (std::size_t i = 0; i < frames.size(); ++i)
        note(activity.add(static_cast<std::int64_t>(i) * 20, frames[i] == 'v'));
    if (finish) note(activity.finish());
    return changes;
}

TEST(VoiceActivityTest, SpeakingRunsFromTheFirstVoicedFrameToTheLastThroughShortPauses) {
    const std::pair<std::string, std::string> cases[] = {
        {"....", ""},
        {"..v", ""},                  // a single click
        {"..v.....v", ""},            // two clicks 120 ms apart
        {"..v....v", "+40 -160 "},    // 100 ms apart: speech
        {"vv..........vv", "+0 -280 "},                             // a 200 ms pause
        {"vv...............................vv", "+0 -40 +660 -700 "},  // a 620 ms one
        {"vvvvv", "+0 -100 "},  // still speaking at the end
    };
    // Each case is followed by 800 ms of quiet (longer than the hangover) but the last.
    const std::size_t last = std::size(cases) - 1;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string frames = cases[i].first;
        if (i != last) frames.append(40, '.');
        EXPECT_EQ(changesOf(frames), cases[i].second) << cases[i].first;
    }
}

}  // namespace
}  // namespace tovik::record
