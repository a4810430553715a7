#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "tests/unit/inspect/stream_fixtures.h"
#include "tools/inspect/audio_frame_reader.h"
#include "tools/inspect/audio_stats.h"
#include "tools/inspect/wav_writer.h"

namespace tovik::inspect {
namespace {

using fixtures::audioRecord;
using fixtures::audioStream;

std::vector<AudioFrame> readAll(const std::string& bytes, bool timestamps, ReadStatus& last,
                                StreamError& error) {
    std::istringstream in(bytes);
    AudioFrameReader reader(in, timestamps);
    std::vector<AudioFrame> frames;
    AudioFrame frame;
    while ((last = reader.next(frame)) == ReadStatus::record) frames.push_back(frame);
    error = reader.error();
    return frames;
}

TEST(AudioFrameReader, DecodesSamplesAndCaptureTimes) {
    for (bool timestamps : {false, true}) {
        SCOPED_TRACE(timestamps);
        const std::optional<std::int64_t> first =
            timestamps ? std::optional<std::int64_t>(1700000000000) : std::nullopt;
        const std::optional<std::int64_t> second =
            timestamps ? std::optional<std::int64_t>(-1) : std::nullopt;
        const std::string bytes = audioRecord(first, -1.0f, 0.001f) + audioRecord(second, 0.5f);
        ReadStatus last;
        StreamError error;
        const auto frames = readAll(bytes, timestamps, last, error);
        EXPECT_EQ(last, ReadStatus::end);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].captureMs, first);
        EXPECT_EQ(frames[1].captureMs, second);  // two's complement
        EXPECT_FLOAT_EQ(frames[0].samples[0], -1.0f);
        EXPECT_FLOAT_EQ(frames[0].samples[959], -1.0f + 0.001f * 959);
        EXPECT_FLOAT_EQ(frames[1].samples[500], 0.5f);
    }
}

TEST(AudioFrameReader, NamesTheOffsetOfACutRecord) {
    const std::string three = audioStream({0, 20, 40});
    struct Case {
        const char* name;
        std::string bytes;
        bool timestamps;
        std::size_t wholeFrames;
        std::uint64_t offset;
        const char* message;
    };
    const Case cases[] = {
        {"cut inside the first record", three.substr(0, 100), true, 0, 0,
         "truncated frame record at byte offset 0: 100 of 3848 bytes"},
        {"cut inside the third record", three.substr(0, 3848 * 2 + 7), true, 2, 7696,
         "truncated frame record at byte offset 7696: 7 of 3848 bytes"},
        {"timestamped stream read without the option", audioStream({0}), false, 1, 3840,
         "8 of 3840 bytes (the stream is a whole number of 3848-byte records: was it written with "
         "--timestamps?)"},
        {"plain stream read with the option", audioRecord(std::nullopt, 0.0f), true, 0, 0,
         "3840 of 3848 bytes (the stream is a whole number of 3840-byte records: was it written "
         "without "
         "--timestamps?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadStatus last;
        StreamError error;
        const auto frames = readAll(c.bytes, c.timestamps, last, error);
        EXPECT_EQ(last, ReadStatus::error);
        EXPECT_EQ(frames.size(), c.wholeFrames);
        EXPECT_EQ(error.offset, c.offset);
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        EXPECT_FALSE(error.readFailure);
    }
}

TEST(AudioStats, FindsCaptureTimeGaps) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;
        std::uint64_t gaps;
        std::optional<std::uint64_t> largestBefore;  // frame index after the largest gap
        std::uint64_t backward;
    };
    const Case cases[] = {
        {"steady 20 ms", {1000, 1020, 1040, 1060}, 0, std::nullopt, 0},
        {"jitter within 5 ms", {1000, 1019, 1041, 1061, 1076}, 0, std::nullopt, 0},
        {"one step of 26 ms", {1000, 1020, 1046}, 1, 2, 0},
        {"the largest of two", {1000, 1040, 1060, 1200, 1220}, 2, 3, 0},
        {"a repeated time", {1000, 1000}, 1, 1, 0},
        {"going backwards", {1000, 1020, 900}, 1, 2, 1},
        {"extreme times do not overflow",
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
         1,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStats stats;
        for (std::int64_t t : c.times) stats.add(AudioFrame{t, {}});
        const AudioSummary s = stats.summary();
        EXPECT_EQ(s.frames, c.times.size());
        EXPECT_EQ(s.firstCaptureMs, c.times.front());
        EXPECT_EQ(s.lastCaptureMs, c.times.back());
        EXPECT_EQ(s.gapCount, c.gaps);
        EXPECT_EQ(s.backwardSteps, c.backward);
        ASSERT_EQ(s.largestGap.has_value(), c.largestBefore.has_value());
        if (c.largestBefore) {
            EXPECT_EQ(s.largestGap->frame, *c.largestBefore);
        }
    }
}

TEST(AudioStats, PeakAndRmsOverFiniteSamples) {
    AudioFrame loud{std::nullopt, {}};
    for (std::size_t i = 0; i < audioFrameSamples; ++i)
        loud.samples[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    AudioFrame withBadSamples = loud;
    withBadSamples.samples[3] = std::numeric_limits<float>::quiet_NaN();
    withBadSamples.samples[4] = -std::numeric_limits<float>::infinity();
    withBadSamples.samples[5] = -0.75f;

    AudioStats stats;
    stats.add(loud);
    stats.add(withBadSamples);
    const AudioSummary s = stats.summary();
    EXPECT_EQ(s.frames, 2u);
    EXPECT_DOUBLE_EQ(s.durationSeconds(), 0.04);
    EXPECT_FLOAT_EQ(s.peak, 0.75f);
    EXPECT_EQ(s.nonFiniteSamples, 2u);
    const double expectedRms = std::sqrt((1917 * 0.25 + 0.5625) / 1918);
    EXPECT_NEAR(s.rms, expectedRms, 1e-12);
    EXPECT_FALSE(s.firstCaptureMs.has_value());
}

std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t u16At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TEST(WavWriter, WritesAFloatWaveWithFactChunk) {
    std::stringstream out;
    WavWriter wav(out);
    const std::vector<float> samples = {0.0f, 1.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                                        0.25f};
    ASSERT_TRUE(wav.writeSamples(std::span(samples).first(2)));
    ASSERT_TRUE(wav.writeSamples(std::span(samples).subspan(2)));
    ASSERT_TRUE(wav.finish());
    const std::string bytes = out.str();

    ASSERT_EQ(bytes.size(), 58u + 20u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(bytes, 16), 18u);
    EXPECT_EQ(u16At(bytes, 20), 3);  // IEEE float
    EXPECT_EQ(u16At(bytes, 22), 1);  // mono
    EXPECT_EQ(u32At(bytes, 24), 48000u);
    EXPECT_EQ(u32At(bytes, 28), 192000u);
    EXPECT_EQ(u16At(bytes, 32), 4);
    EXPECT_EQ(u16At(bytes, 34), 32);
    EXPECT_EQ(u16At(bytes, 36), 0);
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(u32At(bytes, 42), 4u);
    EXPECT_EQ(u32At(bytes, 46), 5u);  // sample frames
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(u32At(bytes, 54), 20u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(u32At(bytes, 58 + 4 * i), std::bit_cast<std::uint32_t>(samples[i])) << i;
    }
}

TEST(WavWriter, RefusesSamplesPastTheSizeLimit) {
    std::stringstream out;
    WavWriter wav(out, 12);  // room for three samples
    const std::vector<float> samples = {0.1f, 0.2f};
    EXPECT_TRUE(wav.writeSamples(samples));
    EXPECT_FALSE(wav.writeSamples(samples));  // would make four
    EXPECT_TRUE(wav.limitReached());
    ASSERT_TRUE(wav.finish());
    EXPECT_EQ(wav.sampleCount(), 2u);
    EXPECT_EQ(out.str().size(), WavWriter::headerBytes + 8);
    EXPECT_EQ(u32At(out.str(), 54), 8u);
}

}  // namespace
}  // namespace tovik::inspect
