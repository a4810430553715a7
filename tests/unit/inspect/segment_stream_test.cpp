#include <gtest/gtest.h>

#include <sstream>

#include "tests/unit/inspect/stream_fixtures.h"
#include "tools/inspect/mp4_boxes.h"
#include "tools/inspect/segment_record_reader.h"
#include "tools/inspect/segment_stream_check.h"

namespace tovik::inspect {
namespace {

using fixtures::box;
using fixtures::initRecord;
using fixtures::mediaRecord;
using fixtures::segmentRecord;

TEST(SegmentRecordReader, DecodesHeaderFields) {
    // A media segment of 1000 bytes with sequence 5 at 1 700 000 002 500 ms, then an
    // initialization segment with the wall-clock time -1.
    const std::string header = {'\x00', '\x00', '\x03', '\xf5', '\x01', '\x00',
                                '\x00', '\x00', '\x05', '\x00', '\x00', '\x01',
                                '\x8b', '\xcf', '\xe5', '\x71', '\xc4'};
    const std::string payload(1000, 'p');
    std::istringstream in(header + payload + segmentRecord(0, 0xFFFFFFFF, -1, ""));
    SegmentRecordReader reader(in);
    SegmentRecord record;

    ASSERT_EQ(reader.next(record), ReadStatus::record);
    EXPECT_EQ(record.offset, 0u);
    EXPECT_EQ(record.type, segmentTypeMedia);
    EXPECT_EQ(record.sequence, 5u);
    EXPECT_EQ(record.wallClockMs, 1700000002500);
    EXPECT_EQ(std::string(record.payload.begin(), record.payload.end()), payload);

    ASSERT_EQ(reader.next(record), ReadStatus::record);
    EXPECT_EQ(record.offset, 1017u);
    EXPECT_EQ(record.type, segmentTypeInit);
    EXPECT_EQ(record.sequence, 0xFFFFFFFFu);
    EXPECT_EQ(record.wallClockMs, -1);
    EXPECT_TRUE(record.payload.empty());

    EXPECT_EQ(reader.next(record), ReadStatus::end);
    EXPECT_EQ(reader.bytesRead(), 1034u);
}

TEST(SegmentRecordReader, NamesTheOffsetOfAMalformedRecord) {
    const std::string good = initRecord(0, 1000);  // 17 + 36 bytes
    std::string shortLength = mediaRecord(1, 2000);
    shortLength[3] = 12;
    std::string longLength = mediaRecord(1, 2000);
    longLength[2] = 0x10;  // 4096 + 73 bytes promised, 73 present
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t offset;
        const char* message;
    };
    const Case cases[] = {
        {"header cut", good + mediaRecord(1, 2000).substr(0, 10), 53,
         "truncated record at byte offset 53: header has 10 of 17 bytes"},
        {"length below 13", good + shortLength, 53,
         "record at byte offset 53: length field 12 is below 13"},
        {"length of zero", std::string(17, '\0'), 0,
         "record at byte offset 0: length field 0 is below 13"},
        {"length past the end", good + longLength, 53,
         "truncated record at byte offset 53: length field 4169 runs past the end of the stream, "
         "which has 73 "
         "bytes after the length field"},
        {"payload cut", good + mediaRecord(1, 2000).substr(0, 30), 53,
         "truncated record at byte offset 53"},
        {"unknown type", segmentRecord(2, 0, 0, "x"), 0, "record at byte offset 0: unknown type 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.bytes);
        SegmentRecordReader reader(in);
        SegmentRecord record;
        ReadStatus status;
        while ((status = reader.next(record)) == ReadStatus::record) {
        }
        EXPECT_EQ(status, ReadStatus::error);
        EXPECT_EQ(reader.error().offset, c.offset);
        EXPECT_NE(reader.error().message.find(c.message), std::string::npos)
            << reader.error().message;
        EXPECT_EQ(reader.next(record), ReadStatus::error);  // stays failed
    }
}

TEST(SegmentRecordReader, HugeLengthOnAShortStreamAllocatesOnlyWhatArrives) {
    std::string record = segmentRecord(1, 0, 0, "abc");
    record[0] = '\xff';  // about 4 GiB promised
    std::istringstream in(record);
    SegmentRecordReader reader(in);
    SegmentRecord decoded;
    EXPECT_EQ(reader.next(decoded), ReadStatus::error);
    EXPECT_LE(decoded.payload.capacity(), std::size_t{1} << 21);
}

SegmentSummary checkAll(const std::vector<SegmentRecord>& records,
                        std::optional<StreamError>& error) {
    SegmentStreamCheck check;
    for (const SegmentRecord& record : records) {
        if ((error = check.add(record))) break;
    }
    return check.summary();
}

SegmentRecord record(std::uint64_t offset, std::uint8_t type, std::uint32_t sequence,
                     std::int64_t ms) {
    const std::string& payload =
        type == segmentTypeInit ? fixtures::initPayload : fixtures::mediaPayload;
    return SegmentRecord{offset, type, sequence, ms,
                         std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

TEST(SegmentStreamCheck, InitSegmentMustComeFirstAndOnlyOnce) {
    struct Case {
        const char* name;
        std::vector<SegmentRecord> records;
        std::optional<std::uint64_t> errorOffset;
        const char* message;
        std::uint64_t counted;
    };
    const Case cases[] = {
        {"init then media",
         {record(0, 0, 0, 10), record(45, 1, 1, 10), record(90, 1, 2, 2010)},
         std::nullopt,
         "",
         3},
        {"media first",
         {record(0, 1, 0, 10), record(45, 0, 1, 10)},
         0,
         "media record at byte offset 0 before the initialization segment",
         0},
        {"second init",
         {record(0, 0, 0, 10), record(45, 1, 1, 10), record(90, 0, 2, 10)},
         90,
         "second initialization segment at byte offset 90 (the first is at byte offset 0)",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StreamError> error;
        const SegmentSummary s = checkAll(c.records, error);
        EXPECT_EQ(s.records, c.counted);
        ASSERT_EQ(error.has_value(), c.errorOffset.has_value());
        if (!error) continue;
        EXPECT_EQ(error->offset, *c.errorOffset);
        EXPECT_EQ(error->message, c.message);
    }
}

TEST(SegmentStreamCheck, SequenceGapsWallClockAndDurations) {
    std::optional<StreamError> error;
    const SegmentSummary s = checkAll(
        {record(0, 0, 0xFFFFFFFE, 5000), record(45, 1, 0xFFFFFFFF, 5000), record(90, 1, 0, 7000),
         record(135, 1, 3, 8900), record(180, 1, 4, 11200), record(225, 1, 5, 11100)},
        error);
    ASSERT_FALSE(error);
    EXPECT_EQ(s.records, 6u);
    EXPECT_EQ(s.mediaRecords, 5u);
    EXPECT_TRUE(s.initFirst);
    EXPECT_EQ(s.firstSequence, 0xFFFFFFFEu);
    EXPECT_EQ(s.lastSequence, 5u);
    ASSERT_EQ(s.sequenceGaps, 1u);  // the wrap to 0 is not a gap
    EXPECT_EQ(s.firstSequenceGaps[0].offset, 135u);
    EXPECT_EQ(s.firstSequenceGaps[0].expected, 1u);
    EXPECT_EQ(s.firstSequenceGaps[0].got, 3u);
    EXPECT_EQ(s.firstWallClockMs, 5000);
    EXPECT_EQ(s.lastWallClockMs, 11100);
    EXPECT_EQ(s.durations, 4u);
    EXPECT_EQ(s.minDurationMs, -100);
    EXPECT_EQ(s.maxDurationMs, 2300);
    EXPECT_DOUBLE_EQ(s.meanDurationMs, 1525.0);
    EXPECT_EQ(s.backwardSteps, 1u);
    EXPECT_EQ(s.payloadProblems, 0u);
    EXPECT_EQ(s.payloadBytes, fixtures::initPayload.size() + 5 * fixtures::mediaPayload.size());
}

TEST(SegmentBoxes, ChecksTheShapeOfEachPayload) {
    auto bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    std::string largeSize = box("mdat", 8);
    largeSize.replace(0, 4, std::string("\0\0\0\1", 4));  // 64-bit size follows the type
    largeSize.replace(8, 8, std::string("\0\0\0\0\0\0\0\x10", 8));
    struct Case {
        const char* name;
        std::string payload;
        bool init;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"init", fixtures::initPayload, true, std::nullopt},
        {"media", fixtures::mediaPayload, false, std::nullopt},
        {"media with styp and a box running to the end",
         box("styp") + box("moof") + box("mdat", 0).replace(0, 4, std::string(4, '\0')) + "tail",
         false, std::nullopt},
        {"media with a 64-bit mdat size", box("moof") + largeSize, false, std::nullopt},
        {"empty", "", true, "empty payload"},
        {"init without ftyp", box("moov") + box("ftyp"), true,
         "initialization segment starts with \"moov\", not \"ftyp\""},
        {"init without moov", box("ftyp"), true, "initialization segment has no \"moov\" box"},
        {"media without moof", box("mdat"), false, "media segment has no \"moof\" box"},
        {"mdat before moof", box("mdat") + box("moof"), false,
         "media segment has no \"mdat\" box after its \"moof\""},
        {"box past the end", fixtures::mediaPayload.substr(0, 40), false,
         "box \"mdat\" at payload byte 20: size 40 runs past the payload end (20 bytes left)"},
        {"size below the header", std::string("\0\0\0\4moof", 8), false,
         "box \"moof\" at payload byte 0: size 4 is below its header"},
        {"header cut", box("moof") + std::string(2, '\0'), false,
         "box header cut off at payload byte 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkSegmentBoxes(bytes(c.payload), c.init), c.problem);
    }
}

}  // namespace
}  // namespace tovik::inspect
