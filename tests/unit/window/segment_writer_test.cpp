#include "core/window/segment_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "backends/fake/window/fake_clocks.h"
#include "backends/fake/window/memory_byte_sink.h"
#include "record_reader.h"

namespace tovik {
namespace {

using fake_window::FakeClocks;
using fake_window::MemoryByteSink;

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (int v : values) bytes.push_back(std::byte(v));
    return bytes;
}

std::span<const std::byte> payloadOf(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

AssetSegmentReport reportAt(MediaTime time) {
    return AssetSegmentReport{{AssetSegmentTrackReport{time}}};
}

TEST(RecordTest, HeaderIsBigEndianLengthTypeSequenceAndTime) {
    std::vector<std::byte> payload(1000, std::byte{0xAB});
    auto record = makeRecord(segmentTypeMedia, 5, 1'700'000'002'500, payload);
    ASSERT_EQ(record.size(), 1017u);
    EXPECT_EQ(std::vector<std::byte>(record.begin(), record.begin() + 17),
              bytesOf({0x00, 0x00, 0x03, 0xf5, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x01, 0x8b,
                       0xcf, 0xe5, 0x71, 0xc4}));
    EXPECT_EQ(std::vector<std::byte>(record.begin() + 17, record.end()), payload);

    auto negative = makeRecord(segmentTypeInit, 0xFFFFFFFF, -1, {});
    EXPECT_EQ(negative, bytesOf({0x00, 0x00, 0x00, 0x0d, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

TEST(RecordTest, LengthMustFitThirtyTwoBits) {
    constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(recordLength(0), 13u);
    EXPECT_EQ(recordLength(1000), 1013u);
    EXPECT_EQ(recordLength(kMax32 - 13), kMax32);
    EXPECT_EQ(recordLength(kMax32 - 12), std::nullopt);
    EXPECT_EQ(recordLength(std::numeric_limits<std::size_t>::max()), std::nullopt);
}

struct SegmentWriterTest : ::testing::Test {
    FakeClocks clocks{1'700'000'000'000.0};
    SessionAnchor anchor{clocks};
    MemoryByteSink out;

    std::vector<test::Record> records() {
        auto all = out.bytes();
        auto read = test::readRecords(all);
        EXPECT_TRUE(read.has_value());
        return read.value_or(std::vector<test::Record>{});
    }
};

TEST_F(SegmentWriterTest, NumbersTypesAndTimesEveryRecord) {
    SegmentWriter writer(anchor, out);
    // Before anchoring, a segment carries the current time.
    writer.didOutputSegmentData(payloadOf("early"), AssetSegmentType::separable,
                                reportAt(MediaTime::make(7, 1)));
    anchor.anchor(MediaTime::make(100, 1));
    clocks.setWallClockMs(1'900'000'000'000.0);
    writer.didOutputSegmentData(payloadOf("init"), AssetSegmentType::initialization,
                                reportAt(MediaTime::make(90, 1)));
    writer.didOutputSegmentData(payloadOf("m1"), AssetSegmentType::separable,
                                reportAt(MediaTime::make(1025, 10)));
    writer.didOutputSegmentData(payloadOf("m2"), AssetSegmentType::separable, std::nullopt);
    writer.didOutputSegmentData(payloadOf("m3"), AssetSegmentType::separable, AssetSegmentReport{});
    writer.didOutputSegmentData(payloadOf("m4"), AssetSegmentType::separable,
                                reportAt(MediaTime::make(9975, 100)));

    EXPECT_EQ(writer.segmentCount(), 6);
    struct Expected {
        std::uint8_t type;
        std::int64_t wallClockMs;
        std::string payload;
    };
    const Expected expected[] = {
        {segmentTypeMedia, 1'700'000'000'000, "early"},
        {segmentTypeInit, 1'700'000'000'000,
         "init"},  // the anchor's time, whatever the report says
        {segmentTypeMedia, 1'700'000'002'500, "m1"},
        {segmentTypeMedia, 1'700'000'000'000, "m2"},
        {segmentTypeMedia, 1'700'000'000'000, "m3"},
        {segmentTypeMedia, 1'699'999'999'750, "m4"},
    };
    auto written = records();
    ASSERT_EQ(written.size(), std::size(expected));
    EXPECT_EQ(out.writes().size(), written.size());  // one write per record
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i].sequence, i);
        EXPECT_EQ(written[i].type, expected[i].type);
        EXPECT_EQ(written[i].wallClockMs, expected[i].wallClockMs);
        EXPECT_EQ(written[i].payload, expected[i].payload);
        EXPECT_EQ(written[i].length, 13 + expected[i].payload.size());
    }
}

TEST_F(SegmentWriterTest, SequenceWrapsAfterTwoToThe32) {
    SegmentWriter writer(anchor, out, 0xFFFFFFFE);
    for (int i = 0; i < 3; ++i)
        writer.didOutputSegmentData(payloadOf("x"), AssetSegmentType::separable, std::nullopt);
    writer.segmentCount();
    auto written = records();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].sequence, 0xFFFFFFFEu);
    EXPECT_EQ(written[1].sequence, 0xFFFFFFFFu);
    EXPECT_EQ(written[2].sequence, 0u);
}

TEST_F(SegmentWriterTest, StopsWritingOnceTheReaderHasGoneAndCountsOnlyWrittenRecords) {
    struct Case {
        WriteResult refusal;
        bool closed;
        std::size_t attemptsRefused;  // writes the sink saw and refused
    };
    const Case cases[] = {
        {WriteResult::closed, true, 1},  // nothing more is tried after the reader went away
        {WriteResult::failed, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.refusal));
        MemoryByteSink sink;
        sink.refuseAfter(1, c.refusal);
        SegmentWriter writer(anchor, sink);
        for (int i = 0; i < 4; ++i) {
            writer.didOutputSegmentData(payloadOf("x"), AssetSegmentType::separable, std::nullopt);
        }
        EXPECT_EQ(writer.segmentCount(), 1);
        EXPECT_EQ(writer.outputClosed(), c.closed);
        EXPECT_EQ(sink.writes().size(), 1u);
        EXPECT_EQ(sink.refusals(), c.attemptsRefused);
    }
}

// Back-pressure: records of 17 + 40 = 57 bytes against a backlog of 100 bytes. With the
// reader stalled after the first record, the second waits in the sink and the third fills
// the backlog past its bound: the call that delivered it is held, nothing is dropped.
struct BackPressureTest : SegmentWriterTest {
    static constexpr std::size_t kBacklog = 100;
    const std::string payload = std::string(40, 'p');
    std::atomic<int> returned{0};

    void deliverOnAThread(SegmentWriter& writer, int segments, std::thread& thread) {
        thread = std::thread([&, segments] {
            for (int i = 0; i < segments; ++i) {
                writer.didOutputSegmentData(payloadOf(payload), AssetSegmentType::separable,
                                            std::nullopt);
                ++returned;
            }
        });
    }
    // Waits (up to 5 s) until the predicate holds.
    template <typename Predicate>
    static bool eventually(Predicate predicate) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(BackPressureTest, AFullBacklogHoldsTheEncoderUntilTheReaderCatchesUp) {
    out.stallAfter(1);
    SegmentWriter writer(anchor, out, 0, kBacklog);
    std::thread encoder;
    deliverOnAThread(writer, 5, encoder);
    ASSERT_TRUE(eventually([&] { return returned == 2 && out.stalledWrites() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returned, 2) << "the third record filled the backlog: its call is held";
    EXPECT_EQ(out.writes().size(), 1u);

    out.resume();
    encoder.join();
    EXPECT_EQ(writer.segmentCount(), 5);
    auto written = records();
    ASSERT_EQ(written.size(), 5u);
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i].sequence, i);
}

TEST_F(BackPressureTest, FinishingLetsAHeldEncoderGoAndGivesUpOnAReaderThatNeverReads) {
    out.stallAfter(1);
    SegmentWriter writer(anchor, out, 0, kBacklog);
    std::thread encoder;
    deliverOnAThread(writer, 3, encoder);
    ASSERT_TRUE(eventually([&] { return returned == 2 && out.stalledWrites() == 1; }));

    writer.stopWaitingForRoom();
    encoder.join();  // the held call returns
    // Whatever the writer still makes is queued without waiting.
    for (int i = 0; i < 3; ++i) {
        writer.didOutputSegmentData(payloadOf(payload), AssetSegmentType::separable, std::nullopt);
    }
    const auto started = std::chrono::steady_clock::now();
    const SegmentDelivery delivery = writer.finishOutput(started + std::chrono::milliseconds(100));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_EQ(delivery.written, 1);
    EXPECT_EQ(delivery.abandoned, 5);  // the one waiting in the sink and the four queued
    EXPECT_TRUE(out.abandoned());
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(BackPressureTest, FinishingWaitsNoLongerThanTheReaderNeeds) {
    SegmentWriter writer(anchor, out, 0, kBacklog);
    for (int i = 0; i < 4; ++i) {
        writer.didOutputSegmentData(payloadOf(payload), AssetSegmentType::separable, std::nullopt);
    }
    const auto started = std::chrono::steady_clock::now();
    const SegmentDelivery delivery = writer.finishOutput(started + std::chrono::seconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(delivery.written, 4);
    EXPECT_EQ(delivery.abandoned, 0);
    EXPECT_FALSE(out.abandoned());
}

}  // namespace
}  // namespace tovik
