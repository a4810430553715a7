#include "core/capture/frame_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "backends/fake/audio/fake_clocks.h"
#include "backends/fake/audio/memory_sink.h"

namespace tovik {
namespace {

std::vector<float> ramp(std::size_t count, float from = 0.0f) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

std::int64_t bigEndianTime(const std::string& record) {
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits = bits << 8 | static_cast<unsigned char>(record[b]);
    return static_cast<std::int64_t>(bits);
}

std::vector<float> samplesOf(const std::string& record, std::size_t offset) {
    std::vector<float> samples(960);
    std::memcpy(samples.data(), record.data() + offset, 3840);
    return samples;
}

struct Pipeline {
    explicit Pipeline(bool timestamps, double rate = 48000.0)
        : output(ring, sink, clocks, timestamps, *Upsampler::create(rate, ringCapacitySamples),
                 rate) {}
    FrameBuffer ring{ringCapacitySamples};
    MemorySink sink;
    FakeClocks clocks;
    FrameOutput output;
};

TEST(FrameOutput, WithoutTimestampsWritesBare3840ByteRecords) {
    Pipeline p(false);
    const std::vector<float> input = ramp(960 * 3 + 100, 1.0f);
    p.ring.append(input.data(), static_cast<std::int64_t>(input.size()), 77.0);
    EXPECT_EQ(p.output.drainConvertWrite(), 2980);
    EXPECT_EQ(p.output.drainConvertWrite(), 0);
    const std::vector<std::string> records = p.sink.chunks();
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t k = 0; k < records.size(); ++k) {
        ASSERT_EQ(records[k].size(), 3840u);
        EXPECT_EQ(samplesOf(records[k], 0),
                  std::vector<float>(input.begin() + 960 * k, input.begin() + 960 * (k + 1)));
    }
}

TEST(FrameOutput, TimestampedRecordsCarryBigEndianCaptureTimes) {
    Pipeline p(true);
    p.clocks.wallMs = 9e12;  // the fallback must not be used
    const std::vector<float> input = ramp(960 * 2);
    // First block captured at 1 700 000 000 000.4 ms; its second frame 20 ms later.
    p.ring.append(input.data(), 960 * 2, 1'700'000'000'000.4);
    p.output.drainConvertWrite();
    // The next block's device time jumps back: the frame time holds still instead.
    p.ring.append(input.data(), 960, 1'700'000'000'015.0);
    p.output.drainConvertWrite();
    // The ring lost 960 samples: the gap is bridged from the last anchor.
    p.ring.append(input.data(), 960, std::nullopt);
    std::vector<float> lost(960 * 2);
    p.ring.append(input.data(), 960, std::nullopt);
    p.ring.drainAvailable(std::span(lost).first(960), {});
    p.output.drainConvertWrite();

    const std::vector<std::string> records = p.sink.chunks();
    ASSERT_EQ(records.size(), 4u);
    const std::int64_t expected[] = {1'700'000'000'000, 1'700'000'000'020, 1'700'000'000'020,
                                     1'700'000'000'055};
    for (std::size_t k = 0; k < records.size(); ++k) {
        ASSERT_EQ(records[k].size(), 3848u);
        EXPECT_EQ(bigEndianTime(records[k]), expected[k]) << k;
    }
    EXPECT_EQ(samplesOf(records[1], 8), std::vector<float>(input.begin() + 960, input.end()));
}

TEST(FrameOutput, WithoutAnyAnchorFramesTakeTheWallClock) {
    Pipeline p(true);
    p.clocks.wallMs = 1234.6;
    const std::vector<float> input = ramp(960);
    p.ring.append(input.data(), 960, std::nullopt);
    p.output.drainConvertWrite();
    ASSERT_EQ(p.sink.chunks().size(), 1u);
    EXPECT_EQ(bigEndianTime(p.sink.chunks()[0]), 1235);
}

TEST(FrameOutput, AClosedReaderEndsTheOutput) {
    Pipeline p(false);
    p.sink.answer(WriteResult::closed);
    const std::vector<float> input = ramp(960 * 3);
    p.ring.append(input.data(), 960 * 3, std::nullopt);
    p.output.drainConvertWrite();
    EXPECT_TRUE(p.output.outputClosed());
    EXPECT_EQ(p.sink.attempts(), 1u);
    p.ring.append(input.data(), 960 * 3, std::nullopt);
    p.output.drainConvertWrite();
    EXPECT_EQ(p.sink.attempts(), 1u);
}

TEST(FrameOutput, AFailedWriteLosesOnlyThatRecord) {
    Pipeline p(false);
    p.sink.answer(WriteResult::failed);
    const std::vector<float> input = ramp(960 * 2);
    p.ring.append(input.data(), 960, std::nullopt);
    p.output.drainConvertWrite();
    p.sink.answer(WriteResult::ok);
    p.ring.append(input.data() + 960, 960, std::nullopt);
    p.output.drainConvertWrite();
    EXPECT_FALSE(p.output.outputClosed());
    EXPECT_EQ(p.sink.attempts(), 2u);
    ASSERT_EQ(p.sink.chunks().size(), 1u);
    EXPECT_EQ(samplesOf(p.sink.chunks()[0], 0), std::vector<float>(input.begin() + 960, input.end()));
}

TEST(FrameOutput, ScratchHoldsAFullRingAfterConversionPlusOneFrame) {
    struct Case {
        double rate;
        std::size_t samples;
        std::size_t starts;
    };
    for (const Case& c : {Case{48000.0, 48960, 51}, Case{44100.0, 53205, 55},
                          Case{96000.0, 24960, 26}, Case{8000.0, 288960, 301}}) {
        Pipeline p(false, c.rate);
        EXPECT_EQ(p.output.frameScratchSize(), c.samples) << c.rate;
        EXPECT_EQ(p.output.frameStartsSize(), c.starts) << c.rate;
    }
}

// A full ring drained in one call comes out whole, at any rate.
TEST(FrameOutput, OneDrainCatchesUpOnAFullRing) {
    for (double rate : {8000.0, 44100.0, 48000.0, 192000.0}) {
        Pipeline p(false, rate);
        const std::vector<float> input(ringCapacitySamples, 0.5f);
        p.ring.append(input.data(), ringCapacitySamples, std::nullopt);
        p.output.drainConvertWrite();
        std::vector<float> unbounded(960 * 1000);
        const std::int64_t expectedFrames = Upsampler::create(rate)->append(input, unbounded);
        EXPECT_EQ(static_cast<std::int64_t>(p.sink.chunks().size()), expectedFrames) << rate;
        EXPECT_EQ(p.ring.drainAvailable({}, {}).samples, 0);
    }
}

}  // namespace
}  // namespace tovik
