#include "tools/record/track_mix.h"

#include <gtest/gtest.h>

namespace tovik::record {
namespace {

TEST(TrackMixTest, SamplesOfOneInstantAreAddedWhenBothSidesHaveThem) {
    TrackMix mix;
    std::vector<float> out;
    mix.add(TrackMix::first, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    mix.take(out);
    EXPECT_TRUE(out.empty());  // the other side may still bring these instants
    mix.addSilence(TrackMix::second, 1);
    mix.add(TrackMix::second, std::vector<float>{0.5f, 0.5f});
    mix.take(out);
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.7f, 0.8f}));
    mix.add(TrackMix::second, std::vector<float>{0.9f, -0.5f});
    mix.add(TrackMix::first, std::vector<float>{0.0f});
    mix.take(out);
    // Clipped to full scale; the second side's extra sample waits.
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.7f, 0.8f, 1.0f, -0.5f}));
    mix.finish(out);
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(mix.mixedSamples(), 5);
}

TEST(TrackMixTest, ASideThatFallsBehindIsSilenceAfterTheLeadAndItsLateSamplesAreLeftOut) {
    TrackMix mix;
    std::vector<float> out;
    const std::vector<float> ones(TrackMix::maxLeadSamples + 100, 0.5f);
    mix.add(TrackMix::first, ones);
    mix.take(out);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_EQ(out.front(), 0.5f);
    // The stalled side comes back with the start of the stretch: the first 100 samples are
    // mixed already, the rest is added.
    mix.add(TrackMix::second, std::vector<float>(200, 0.25f));
    mix.take(out);
    ASSERT_EQ(out.size(), 200u);
    EXPECT_EQ(out[99], 0.5f);
    EXPECT_EQ(out[100], 0.75f);
    mix.finish(out);
    EXPECT_EQ(out.size(), ones.size());
    EXPECT_EQ(out.back(), 0.5f);
}

}  // namespace
}  // namespace tovik::record
