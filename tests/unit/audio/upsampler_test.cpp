#include "core/capture/upsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace tovik {
namespace {

std::vector<float> ramp(std::size_t count, float from = 0.0f) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

TEST(Upsampler, AcceptsRatesFrom4To768KilohertzOnly) {
    struct Case {
        double rate;
        bool present;
    };
    for (const Case& c : {Case{3999.9, false}, Case{768000.5, false},
                          Case{std::numeric_limits<double>::quiet_NaN(), false},
                          Case{-48000.0, false}, Case{std::numeric_limits<double>::infinity(), false},
                          Case{4000.0, true}, Case{768000.0, true}, Case{44100.0, true}}) {
        EXPECT_EQ(Upsampler::create(c.rate).has_value(), c.present) << c.rate;
    }
    EXPECT_TRUE(Upsampler::create(48000.0)->isPassthrough());
    EXPECT_FALSE(Upsampler::create(44100.0)->isPassthrough());
}

TEST(Upsampler, At48kCopiesWholeFramesExactly) {
    Upsampler up = *Upsampler::create(48000.0);
    std::vector<float> out(960 * 4, -1.0f);
    std::vector<double> starts(4);
    const std::vector<float> input = ramp(960 * 3, 0.25f);
    EXPECT_EQ(up.append(std::span(input).first(959), out, starts), 0);
    EXPECT_EQ(up.append(std::span(input).subspan(959, 1), out, starts), 1);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 960, input.begin()));
    EXPECT_EQ(up.carried(), 0u);
    EXPECT_EQ(up.position(), 0.0);
    EXPECT_EQ(up.consumedTotal(), 960);
    EXPECT_EQ(starts[0], 0.0);
    EXPECT_EQ(up.append(std::span(input).subspan(960), out, starts), 2);
    EXPECT_EQ(starts[0], 960.0);
    EXPECT_EQ(starts[1], 1920.0);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1920, input.begin() + 960));
}

TEST(Upsampler, At24kInterpolatesMidpoints) {
    Upsampler up = *Upsampler::create(24000.0);
    std::vector<float> out(960);
    const std::vector<float> input = ramp(481, 10.0f);
    EXPECT_EQ(up.append(std::span(input).first(480), out), 0);  // needs 481 samples
    EXPECT_EQ(up.append(std::span(input).subspan(480), out), 1);
    for (std::size_t k = 0; k < 480; ++k) {
        EXPECT_EQ(out[2 * k], input[k]);
        EXPECT_EQ(out[2 * k + 1], input[k] + (input[k + 1] - input[k]) * 0.5f);
    }
    EXPECT_EQ(up.consumedTotal(), 480);
    EXPECT_EQ(up.carried(), 1u);
}

TEST(Upsampler, At44k1AdvancesExactly882InputSamplesPerFrame) {
    Upsampler up = *Upsampler::create(44100.0);
    std::vector<float> out(960 * 10);
    std::vector<double> starts(10);
    const std::vector<float> input = ramp(882 * 10);
    const std::int64_t frames = up.append(input, out, starts);
    EXPECT_EQ(frames, 9);  // the tenth needs the sample after the block
    for (std::size_t f = 0; f < 9; ++f) EXPECT_NEAR(starts[f], 882.0 * f, 1e-9);
    // On a ramp, linear interpolation reproduces the input position itself.
    for (std::size_t k = 0; k < 960; ++k) {
        EXPECT_NEAR(out[k], static_cast<double>(k) * 44100.0 / 48000.0, 1e-3);
    }
    // Exact arithmetic: 32-bit interpolation at the 64-bit position.
    const double x = 1.0 * 0.91875;
    const float frac = static_cast<float>(x);
    EXPECT_EQ(out[1], input[0] + (input[1] - input[0]) * frac);
}

TEST(Upsampler, At96kTakesEverySecondSampleAndCarriesTheOverrun) {
    Upsampler up = *Upsampler::create(96000.0);
    std::vector<float> out(960 * 2);
    std::vector<double> starts(2);
    const std::vector<float> input = ramp(1919 + 1920);
    EXPECT_EQ(up.append(std::span(input).first(1919), out, starts), 1);
    for (std::size_t k = 0; k < 960; ++k) EXPECT_EQ(out[k], input[2 * k]);
    EXPECT_EQ(up.carried(), 0u);
    EXPECT_EQ(up.position(), 1.0);
    EXPECT_EQ(up.consumedTotal(), 1919);
    // The next frame starts with the second sample of the next block.
    EXPECT_EQ(up.append(std::span(input).subspan(1919), out, starts), 1);
    EXPECT_EQ(starts[0], 1920.0);
    EXPECT_EQ(out[0], input[1920]);
    EXPECT_EQ(out[959], input[1920 + 2 * 959]);
}

TEST(Upsampler, OutputArraysBoundTheFrames) {
    const std::vector<float> input = ramp(3000);
    {
        Upsampler up = *Upsampler::create(48000.0);
        std::vector<float> out(1920);
        EXPECT_EQ(up.append(input, out), 2);
        EXPECT_EQ(up.carried(), 1080u);
    }
    {
        Upsampler up = *Upsampler::create(48000.0);
        std::vector<float> out(960 * 3);
        std::vector<double> starts(1);
        EXPECT_EQ(up.append(input, out, starts), 1);
        EXPECT_EQ(up.carried(), 2040u);
        // Nothing is lost: the held input comes out next time.
        EXPECT_EQ(up.append({}, out, starts), 1);
        EXPECT_EQ(out[0], 960.0f);
    }
}

// Whatever the block sizes, the same input gives the same frames (up to the rounding of
// positions, which are counted from a different origin after each call).
TEST(Upsampler, BlockSizesDoNotChangeTheOutput) {
    for (double rate : {8000.0, 22050.0, 44100.0, 88200.0, 192000.0}) {
        const std::vector<float> input = [] {
            std::vector<float> s(50000);
            for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::sin(0.01f * i);
            return s;
        }();
        Upsampler whole = *Upsampler::create(rate);
        std::vector<float> expected(960 * 400);
        const std::int64_t expectedFrames = whole.append(input, expected);

        Upsampler pieces = *Upsampler::create(rate, 113);
        std::vector<float> got;
        std::vector<float> out(960 * 4);
        for (std::size_t at = 0; at < input.size(); at += 113) {
            const std::size_t n = std::min<std::size_t>(113, input.size() - at);
            const std::int64_t frames = pieces.append(std::span(input).subspan(at, n), out);
            got.insert(got.end(), out.begin(), out.begin() + frames * 960);
        }
        ASSERT_EQ(static_cast<std::int64_t>(got.size()), expectedFrames * 960) << rate;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_NEAR(got[k], expected[k], 1e-5) << rate << " at " << k;
        }
    }
}

TEST(Upsampler, InputNeededForNextFrameIsExactlyWhatCompletesIt) {
    // Feeding one sample at a time, the count of samples fed before a frame appears must
    // equal what the converter said it needed, at every rate and phase.
    for (const double rate : {48000.0, 44100.0, 96000.0, 22050.0, 8000.0}) {
        SCOPED_TRACE(rate);
        Upsampler upsampler = *Upsampler::create(rate);
        std::vector<float> out(960);
        for (int frame = 0; frame < 5; ++frame) {
            const std::int64_t needed = upsampler.inputNeededForNextFrame();
            ASSERT_GE(needed, 1);
            for (std::int64_t k = 1; k < needed; ++k) {
                const float sample = 0.0f;
                ASSERT_EQ(upsampler.append(std::span(&sample, 1), out), 0) << k;
            }
            const float sample = 0.0f;
            ASSERT_EQ(upsampler.append(std::span(&sample, 1), out), 1);
        }
    }
}

}  // namespace
}  // namespace tovik
