#include "tools/record/fade_in.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik::record {
namespace {

constexpr auto ramp = static_cast<std::size_t>(FadeIn::lengthSamples);

// The gains the fade gives to a run of ones handed over in pieces of the given sizes.
std::vector<float> gains(FadeIn& fade, std::size_t total, std::size_t piece) {
    std::vector<float> ones(total, 1.0f);
    for (std::size_t at = 0; at < total; at += piece)
        fade.apply(std::span<float>(ones).subspan(at, std::min(piece, total - at)));
    return ones;
}

TEST(FadeInTest, RisesFromSilenceToFullOverItsLengthAndLeavesTheRest) {
    FadeIn fade;
    fade.restart();
    const std::vector<float> whole = gains(fade, 3 * ramp, 3 * ramp);
    EXPECT_EQ(whole[0], 0.0f);
    for (std::size_t i = 1; i < ramp; ++i) EXPECT_GT(whole[i], whole[i - 1]) << i;
    EXPECT_GT(whole[ramp - 1], 0.99f);
    for (std::size_t i = ramp; i < whole.size(); ++i) ASSERT_EQ(whole[i], 1.0f) << i;
    EXPECT_FALSE(fade.active());
}

TEST(FadeInTest, GoesOnAcrossPiecesAndStartsAgainOnRestart) {
    FadeIn fade;
    fade.restart();
    const std::vector<float> whole = gains(fade, 2 * ramp, 2 * ramp);
    for (const std::size_t piece : {1u, 7u, 50u}) {
        FadeIn split;
        split.restart();
        EXPECT_EQ(gains(split, 2 * ramp, piece), whole) << piece;
        split.restart();
        EXPECT_EQ(gains(split, 2 * ramp, piece), whole) << piece;
    }
    FadeIn never;  // no ramp until asked
    EXPECT_EQ(gains(never, ramp, ramp), std::vector<float>(ramp, 1.0f));
}

}  // namespace
}  // namespace tovik::record
