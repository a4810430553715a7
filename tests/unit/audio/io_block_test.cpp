#include "core/capture/io_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "backends/fake/audio/fake_audio_hardware.h"
#include "backends/fake/audio/fake_clocks.h"
#include "core/capture/audio_constants.h"

namespace tovik {
namespace {

struct Fixture {
    FakeAudioHardware hardware;
    FakeClocks clocks;
    FrameBuffer ring{ringCapacitySamples};

    DrainResult drain(std::vector<float>& samples, std::vector<CaptureAnchor>& anchors) {
        samples.assign(ringCapacitySamples, 0.0f);
        anchors.assign(anchorCapacity, {});
        DrainResult r = ring.drainAvailable(samples, anchors);
        samples.resize(static_cast<std::size_t>(r.samples));
        anchors.resize(static_cast<std::size_t>(r.anchors));
        return r;
    }
};

// Interleaved samples whose channel c of frame i is i * 10 + c, with a sign flip per
// frame so that means are not trivially monotonic.
std::vector<float> interleaved(std::uint32_t channels, std::size_t frames) {
    channels = std::max(channels, 1u);  // a count of 0 means mono
    std::vector<float> s(channels * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            s[i * channels + c] = (i % 2 ? -1.0f : 1.0f) * (static_cast<float>(i) * 10 + c);
        }
    }
    return s;
}

TEST(IOBlock, MixesToMonoOrDropsOversizedBuffers) {
    struct Case {
        std::uint32_t channels;
        std::size_t frames;
        std::int64_t appended;
    };
    for (const Case& c : {Case{1, 480, 480}, Case{0, 480, 480}, Case{2, 512, 512},
                          Case{6, 8192, 8192}, Case{6, 9000, 0}, Case{1, 60000, 48000}}) {
        Fixture f;
        IOBlock block(f.ring, f.hardware, f.clocks, false);
        const std::vector<float> input = interleaved(c.channels, c.frames);
        AudioBuffer buffer{c.channels, static_cast<std::uint32_t>(input.size() * 4),
                           input.data()};
        block(AudioBufferList{1, &buffer}, {});
        std::vector<float> mono;
        std::vector<CaptureAnchor> anchors;
        const DrainResult r = f.drain(mono, anchors);
        ASSERT_EQ(r.samples, c.appended) << c.channels << "x" << c.frames;
        const std::uint32_t channels = std::max(c.channels, 1u);
        const std::size_t skipped = c.frames - static_cast<std::size_t>(r.samples);
        for (std::size_t i = 0; i < mono.size(); ++i) {
            float sum = 0.0f;
            for (std::uint32_t ch = 0; ch < channels; ++ch) {
                sum += input[(skipped + i) * channels + ch];
            }
            ASSERT_EQ(mono[i], sum / static_cast<float>(channels)) << i;
        }
    }
}

TEST(IOBlock, StereoMeanOfSignedZerosAndOppositeValues) {
    Fixture f;
    IOBlock block(f.ring, f.hardware, f.clocks, false);
    const std::vector<float> input = {0.5f, -0.5f, -0.0f, -0.0f, 1.0f, 0.25f};
    AudioBuffer buffer{2, 24, input.data()};
    block(AudioBufferList{1, &buffer}, {});
    std::vector<float> mono;
    std::vector<CaptureAnchor> anchors;
    f.drain(mono, anchors);
    ASSERT_EQ(mono.size(), 3u);
    EXPECT_EQ(mono[0], 0.0f);
    EXPECT_FALSE(std::signbit(mono[1]));  // summed from +0.0: (0 + -0 + -0) / 2 = +0
    EXPECT_EQ(mono[2], 0.625f);
}

TEST(IOBlock, IgnoresEmptyListsMissingDataAndFurtherBuffers) {
    Fixture f;
    IOBlock block(f.ring, f.hardware, f.clocks, false);
    const std::vector<float> first = {1.0f, 2.0f};
    const std::vector<float> second = {9.0f, 9.0f, 9.0f};
    AudioBuffer none{1, 8, nullptr};
    block(AudioBufferList{0, nullptr}, {});
    block(AudioBufferList{1, &none}, {});
    const AudioBuffer two[] = {{1, 8, first.data()}, {1, 12, second.data()}};
    block(AudioBufferList{2, two}, {});
    std::vector<float> mono;
    std::vector<CaptureAnchor> anchors;
    f.drain(mono, anchors);
    EXPECT_EQ(mono, first);
}

TEST(IOBlock, AnchorsCarryCaptureTimeOnlyWithTimestampsAndValidStamps) {
    struct Case {
        bool timestamps;
        std::uint32_t flags;
        std::uint64_t hostTime;
        std::vector<CaptureAnchor> anchors;
    };
    // Host clock now at 1 s; wall clock at 5000 ms; the stamp 20 ms earlier.
    const std::vector<Case> cases = {
        {true, kAudioTimeStampHostTimeValid, 980'000'000, {{0, 4980.0}}},
        {true, 1, 980'000'000, {}},
        {true, kAudioTimeStampHostTimeValid, 0, {}},
        {false, kAudioTimeStampHostTimeValid, 980'000'000, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.hardware.hostNow = 1'000'000'000;
        f.clocks.wallMs = 5000.0;
        IOBlock block(f.ring, f.hardware, f.clocks, c.timestamps);
        const std::vector<float> input(8, 0.5f);
        AudioBuffer buffer{2, 32, input.data()};
        block(AudioBufferList{1, &buffer}, AudioTimeStamp{c.hostTime, c.flags});
        std::vector<float> mono;
        std::vector<CaptureAnchor> anchors;
        f.drain(mono, anchors);
        EXPECT_EQ(mono.size(), 4u);
        EXPECT_EQ(anchors, c.anchors);
    }
}

}  // namespace
}  // namespace tovik
