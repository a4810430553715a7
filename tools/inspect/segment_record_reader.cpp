#include "tools/inspect/segment_record_reader.h"

#include <algorithm>
#include <array>
#include <string>

#include "tools/inspect/byte_order.h"

namespace tovik::inspect {

namespace {

// The payload buffer grows by at least this much, and at most doubles, per read.
constexpr std::size_t payloadChunkBytes = 64 * 1024;

std::size_t readUpTo(std::istream& in, std::uint8_t* into, std::size_t count) {
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount());
}

}  // namespace

ReadStatus SegmentRecordReader::next(SegmentRecord& record) {
    if (failed_) return ReadStatus::error;
    const std::uint64_t start = offset_;
    const std::string at = "record at byte offset " + std::to_string(start);

    std::array<std::uint8_t, segmentHeaderBytes> header;
    const std::size_t got = readUpTo(in_, header.data(), header.size());
    if (in_.bad()) return fail(start, "read failed in the " + at, true);
    if (got == 0) return ReadStatus::end;
    if (got < header.size()) {
        return fail(start, "truncated " + at + ": header has " + std::to_string(got) + " of " +
                               std::to_string(segmentHeaderBytes) + " bytes");
    }

    const std::uint32_t length = readU32BigEndian(header.data());
    if (length < segmentMinimumLength) {
        return fail(start, at + ": length field " + std::to_string(length) + " is below " +
                               std::to_string(segmentMinimumLength));
    }
    const std::uint8_t type = header[4];
    if (type != segmentTypeInit && type != segmentTypeMedia) {
        return fail(start,
                    at + ": unknown type " + std::to_string(type) + " (0 is init, 1 is media)");
    }

    const std::size_t payloadBytes = length - segmentMinimumLength;
    record.payload.clear();
    while (record.payload.size() < payloadBytes) {
        const std::size_t have = record.payload.size();
        const std::size_t want = std::min(std::max(payloadChunkBytes, have), payloadBytes - have);
        record.payload.resize(have + want);
        const std::size_t read = readUpTo(in_, record.payload.data() + have, want);
        if (in_.bad()) return fail(start, "read failed in the " + at, true);
        if (read < want) {
            const std::uint64_t available = segmentMinimumLength + have + read;
            return fail(start, "truncated " + at + ": length field " + std::to_string(length) +
                                   " runs past the end of the stream, which has " +
                                   std::to_string(available) + " bytes after the length field");
        }
    }

    record.offset = start;
    record.type = type;
    record.sequence = readU32BigEndian(header.data() + 5);
    record.wallClockMs = readI64BigEndian(header.data() + 9);
    offset_ = start + segmentHeaderBytes + payloadBytes;
    return ReadStatus::record;
}

ReadStatus SegmentRecordReader::fail(std::uint64_t offset, std::string message, bool readFailure) {
    failed_ = true;
    error_ = StreamError{offset, std::move(message), readFailure};
    return ReadStatus::error;
}

}  // namespace tovik::inspect
