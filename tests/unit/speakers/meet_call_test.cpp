#include "core/meet/meet_call.h"

#include <gtest/gtest.h>

#include "tests/unit/speakers/printers.h"

#include "core/meet/meet_vocabulary.h"

using namespace tovik;

namespace {

MeetTile tile(std::string name, bool speaking = false, bool selfHint = false,
              bool mutedIcon = false) {
    MeetTile t{std::move(name), {"dkjMxf"}, selfHint, mutedIcon};
    if (speaking) t.classes.insert(std::string(meetSpeakingClass));
    return t;
}

MeetTile hinted(std::string name) { return tile(std::move(name), false, true); }

const ReaderResult unrecognised{{}, false, std::nullopt, false};

}  // namespace

TEST(MeetSelfTracker, LocatesByHintThenByRememberedName) {
    MeetSelfTracker tracker;
    EXPECT_EQ(tracker.locate({tile("Ann")}), SelfLocation::unknown());  // nothing known yet
    EXPECT_EQ(tracker.locate({hinted("Ann"), hinted("Bo")}), SelfLocation::unknown());
    EXPECT_EQ(tracker.locate({tile("Bo"), tile("Cy"), hinted("Ann")}), SelfLocation::tile(2));
    EXPECT_EQ(tracker.locate({tile("Ann"), tile("Bo")}), SelfLocation::tile(0));
    EXPECT_EQ(tracker.locate({tile("Bo")}), SelfLocation::hidden());
    EXPECT_EQ(tracker.locate({tile("Bo"), tile("Ann"), tile("Ann")}), SelfLocation::unknown());
    // The name was shared once: a single unhinted Ann is no longer trusted, a hint still is.
    EXPECT_EQ(tracker.locate({tile("Ann")}), SelfLocation::unknown());
    EXPECT_EQ(tracker.locate({tile("Ann"), hinted("Ann")}), SelfLocation::tile(1));
    EXPECT_EQ(tracker.locate({tile("Ann")}), SelfLocation::unknown());
    tracker.reset();
    EXPECT_EQ(tracker.locate({tile("Ann")}), SelfLocation::unknown());
    EXPECT_EQ(tracker.locate({hinted("Ann")}), SelfLocation::tile(0));
    EXPECT_EQ(tracker.locate({tile("Bo"), tile("Ann")}), SelfLocation::tile(1));
}

TEST(MeetSelfTracker, NamesCompareCanonically) {
    MeetSelfTracker tracker;
    EXPECT_EQ(tracker.locate({hinted("Zo\xc3\xab")}), SelfLocation::tile(0));
    EXPECT_EQ(tracker.locate({tile("Bo"), tile("Zoe\xcc\x88")}), SelfLocation::tile(1));
}

TEST(SpeakingMarkerAndMuteIcon, StickyUntilReset) {
    SpeakingMarker marker;
    EXPECT_FALSE(marker.observe({tile("Ann")}));
    EXPECT_TRUE(marker.observe({tile("Ann", true)}));
    EXPECT_TRUE(marker.observe({tile("Ann")}));
    EXPECT_TRUE(marker.observe({}));
    marker.reset();
    EXPECT_FALSE(marker.observe({tile("Ann")}));

    MuteIcon mute;
    mute.observe({tile("Ann")});
    EXPECT_EQ(mute.muted(tile("Ann")), std::nullopt);
    EXPECT_EQ(mute.muted(tile("Ann", false, false, true)), std::nullopt);
    mute.observe({tile("Ann", false, false, true)});
    EXPECT_EQ(mute.muted(tile("Bo")), false);
    EXPECT_EQ(mute.muted(tile("Ann", false, false, true)), true);
    mute.reset();
    EXPECT_EQ(mute.muted(tile("Bo")), std::nullopt);
}

TEST(MeetCall, UnrecognisedUntilTheSpeakingClassIsSeen) {
    MeetCall call;
    EXPECT_EQ(call.observe({}, true), unrecognised);
    EXPECT_EQ(call.observe({hinted("Me"), tile("Ann")}, true), unrecognised);
    // The self name was learnt on the unrecognised read; now Ann speaks.
    EXPECT_EQ(call.observe({tile("Me"), tile("Ann", true)}, true),
              (ReaderResult{{"Ann"},
                            true,
                            std::vector<Participant>{{"Ann", std::nullopt, std::nullopt},
                                                     {"Me", std::nullopt, "self"}},
                            true}));
    // Nobody speaking now: still recognised.
    const ReaderResult quiet = call.observe({tile("Me"), tile("Ann")}, true);
    EXPECT_TRUE(quiet.layoutRecognised);
    EXPECT_TRUE(quiet.speaking.empty());
    // An empty tile list is never recognised.
    EXPECT_EQ(call.observe({}, true), unrecognised);
    // Self location unknown (two hints): unrecognised.
    EXPECT_EQ(call.observe({hinted("Me"), hinted("Ann"), tile("Bo", true)}, true), unrecognised);
    call.reset();
    EXPECT_EQ(call.observe({tile("Me"), tile("Ann")}, true), unrecognised);
}

TEST(MeetCall, SelfIsNeverSpeakingAndHiddenSelfStillExcluded) {
    MeetCall call;
    const ReaderResult withSelf = call.observe(
        {hinted("Me"), tile("bob", true), tile("Ann", true, false, true), tile("Ann", true)}, true);
    ASSERT_TRUE(withSelf.roster.has_value());
    EXPECT_EQ(withSelf.speaking, (std::vector<std::string>{"Ann", "bob"}));
    EXPECT_TRUE(withSelf.selfExcluded);
    EXPECT_EQ(*withSelf.roster, (std::vector<Participant>{{"Ann", false, std::nullopt},
                                                          {"Ann", true, std::nullopt},
                                                          {"Me", false, "self"},
                                                          {"bob", false, std::nullopt}}));

    MeetCall other;
    other.observe({hinted("Me"), tile("Ann", true)}, true);
    const ReaderResult selfSpeaking = other.observe({tile("Me", true), tile("Ann")}, true);
    EXPECT_TRUE(selfSpeaking.speaking.empty());

    // The remembered self is not among the tiles: hidden, nobody has role self.
    const ReaderResult hidden = other.observe({tile("Ann", true), tile("Bo")}, true);
    EXPECT_TRUE(hidden.selfExcluded);
    EXPECT_TRUE(hidden.layoutRecognised);
    for (const Participant& p : *hidden.roster) EXPECT_EQ(p.role, std::nullopt);
}

TEST(MeetCall, IncompleteReadHasNoRoster) {
    MeetCall call;
    const ReaderResult result = call.observe({hinted("Me"), tile("Ann", true)}, false);
    EXPECT_EQ(result, (ReaderResult{{"Ann"}, true, std::nullopt, true}));
}
