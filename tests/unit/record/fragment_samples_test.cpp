#include "tools/record/fragment_samples.h"

#include <gtest/gtest.h>

#include "mp4_boxes.h"

namespace tovik::record {
namespace {

using testing::Bytes;
using testing::box;
using testing::putU32;

Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes bytes;
    for (const std::uint32_t value : values) putU32(bytes, value);
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr std::uint32_t nonSync = 0x00010000;
const TrackDefaults video{1, 0, 0, nonSync};

// moof(mfhd, traf(tfhd default-base-is-moof, tfdt, truns...)) + mdat(payload), with every
// run's data offset pointing into the mdat.
Bytes segment(std::uint32_t tfhdFlags, const Bytes& tfhdFields, std::uint64_t decodeTime,
              const std::vector<Bytes>& runs, const Bytes& payload, std::uint32_t trackId = 1) {
    const Bytes tfhd = box("tfhd", concat({words({tfhdFlags, trackId}), tfhdFields}));
    const Bytes tfdt = box(
        "tfdt", concat({words({0x01000000}), words({static_cast<std::uint32_t>(decodeTime >> 32), static_cast<std::uint32_t>(decodeTime)})}));
    Bytes trafContents = concat({tfhd, tfdt});
    for (const Bytes& run : runs) trafContents = concat({trafContents, run});
    const Bytes moof = box("moof", concat({box("mfhd", words({0, 1})), box("traf", trafContents)}));
    return concat({moof, box("mdat", payload)});
}

TEST(FragmentSamplesTest, RunsGiveEachSamplesBytesTimeAndKeyness) {
    // Two runs: three samples with sizes and durations, the first a key frame by the
    // first-sample flags; then one with a default size after them.
    const Bytes payload = {1, 1, 1, 2, 2, 3, 4, 4, 4, 4};
    auto build = [&](std::uint32_t firstOffset) {
        const Bytes run1 = box("trun", words({0x000305 | 0x0, 3, firstOffset,
                                              0 /* first flags: sync */, 40, 3, 33, 2, 34, 1}));
        const Bytes run2 = box("trun", words({0x000000, 1}));
        return segment(0x020000 | 0x000010 | 0x000008, words({33, 4}), 90000, {run1, run2},
                       payload);
    };
    // The data offset counts from the moof: the mdat's contents start 8 bytes after it.
    const Bytes probe = build(0);
    const std::size_t moofSize = (std::size_t{probe[2]} << 8) | probe[3];
    const Bytes bytes = build(static_cast<std::uint32_t>(moofSize + 8));
    auto found = fragmentSamples(bytes, video);
    ASSERT_TRUE(std::holds_alternative<std::vector<FragmentSample>>(found))
        << std::get<std::string>(found);
    const auto& samples = std::get<std::vector<FragmentSample>>(found);
    ASSERT_EQ(samples.size(), 4u);
    const std::size_t data = moofSize + 8;
    const std::size_t offsets[] = {data, data + 3, data + 5, data + 6};
    const std::size_t sizes[] = {3, 2, 1, 4};
    const std::int64_t times[] = {90000, 90040, 90073, 90107};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(samples[i].offset, offsets[i]) << i;
        EXPECT_EQ(samples[i].size, sizes[i]) << i;
        EXPECT_EQ(samples[i].decodeTime, times[i]) << i;
        EXPECT_EQ(samples[i].presentationTime, times[i]) << i;
        EXPECT_EQ(samples[i].key, i == 0) << i;
    }
    EXPECT_EQ(bytes[samples[3].offset], 4);
    EXPECT_EQ(samples[3].duration, 33u);  // the header's default
}

TEST(FragmentSamplesTest, CompositionOffsetsAndTheTrexDefaults) {
    // No defaults in the header: the trex's apply (4-byte samples lasting 20). Signed
    // composition offsets (version 1).
    const TrackDefaults defaults{1, 20, 4, 0};
    const Bytes payload(8, 9);
    Bytes bytes = segment(
        0x020000, {}, 0,
        {box("trun", words({0x01000801, 2, 0, 40, static_cast<std::uint32_t>(-20)}))}, payload);
    const std::size_t moofSize = (std::size_t{bytes[2]} << 8) | bytes[3];
    bytes = segment(0x020000, {}, 0,
                    {box("trun", words({0x01000801, 2, static_cast<std::uint32_t>(moofSize + 8), 40,
                                        static_cast<std::uint32_t>(-20)}))},
                    payload);
    auto found = fragmentSamples(bytes, defaults);
    const auto& samples = std::get<std::vector<FragmentSample>>(found);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].presentationTime, 40);
    EXPECT_EQ(samples[1].decodeTime, 20);
    EXPECT_EQ(samples[1].presentationTime, 0);
    EXPECT_EQ(samples[1].size, 4u);
    EXPECT_TRUE(samples[1].key);
}

TEST(FragmentSamplesTest, OtherTracksAreSkippedAndBrokenSegmentsSaySo) {
    const Bytes payload(4, 1);
    const Bytes otherTrack =
        segment(0x020000, {}, 0, {box("trun", words({0x000201, 1, 0, 4}))}, payload, 2);
    EXPECT_EQ(std::get<std::string>(fragmentSamples(otherTrack, video)),
              "the segment holds no sample of the track");
    const Bytes fromFile =
        segment(0x000001, words({0, 0}), 0, {box("trun", words({0x000200, 1, 4}))}, payload);
    EXPECT_NE(std::get<std::string>(fragmentSamples(fromFile, video)).find("counted from the file"),
              std::string::npos);
    const Bytes outside =
        segment(0x020000, {}, 0, {box("trun", words({0x000201, 1, 0, 1000}))}, payload);
    EXPECT_EQ(std::get<std::string>(fragmentSamples(outside, video)),
              "a sample lies outside the segment");
    // Two billion samples of no bytes in a run of twelve bytes: refused, not allocated.
    const Bytes empty = segment(0x020000, {}, 0, {box("trun", words({0, 0x7FFFFFFF}))}, {});
    EXPECT_EQ(std::get<std::string>(fragmentSamples(empty, video)), "a sample holds no bytes");
    const Bytes emptyBySize =
        segment(0x020000, {}, 0, {box("trun", words({0x000201, 1, 0, 0}))}, payload);
    EXPECT_EQ(std::get<std::string>(fragmentSamples(emptyBySize, video)),
              "a sample holds no bytes");
    // Times beyond the 64-bit range: a decode time that a duration carries past the top,
    // and one near the bottom that a negative composition offset carries below it.
    const Bytes pastTop = segment(0x020000, {}, 0x7FFFFFFFFFFFFFF0,
                                  {box("trun", words({0x000301, 1, 0, 100, 4}))}, payload);
    EXPECT_EQ(std::get<std::string>(fragmentSamples(pastTop, video)),
              "a sample's time is out of range");
    const Bytes belowBottom =
        segment(0x020000, {}, 0x8000000000000010,
                {box("trun", words({0x01000A01, 1, 0, 4, 0x80000000}))}, payload);
    EXPECT_EQ(std::get<std::string>(fragmentSamples(belowBottom, video)),
              "a sample's time is out of range");
    Bytes cut = segment(0x020000, {}, 0, {box("trun", words({0x000201, 1, 0, 4}))}, payload);
    cut.resize(cut.size() - 2);
    EXPECT_EQ(std::get<std::string>(fragmentSamples(cut, video)),
              "the segment's boxes do not add up");
}

TEST(FragmentSamplesTest, TrackDefaultsComeFromTheInitializationSegment) {
    const Bytes trex1 = box("trex", words({0, 1, 1, 33, 0, nonSync}));
    const Bytes trex2 = box("trex", words({0, 2, 1, 1024, 200, 0}));
    const Bytes init = concat(
        {box("ftyp", Bytes(8, 0)),
         box("moov", concat({box("mvhd", Bytes(100, 0)), box("mvex", concat({trex1, trex2}))}))});
    const std::vector<TrackDefaults> defaults = trackDefaults(init);
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0].trackId, 1u);
    EXPECT_EQ(defaults[0].duration, 33u);
    EXPECT_EQ(defaults[0].flags, nonSync);
    EXPECT_EQ(defaults[1].size, 200u);
    EXPECT_TRUE(trackDefaults(Bytes(10, 0)).empty());
}

}  // namespace
}  // namespace tovik::record
