#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

#include "tools/inspect/stream_error.h"

namespace tovik::inspect {

inline constexpr std::size_t segmentHeaderBytes = 17;
// The length field counts the 13 header bytes after it plus the payload.
inline constexpr std::uint32_t segmentMinimumLength = 13;
inline constexpr std::uint8_t segmentTypeInit = 0;
inline constexpr std::uint8_t segmentTypeMedia = 1;

// One record of the window tap's standard output.
struct SegmentRecord {
    std::uint64_t offset = 0;  // of the record's first byte in the stream
    std::uint8_t type = 0;
    std::uint32_t sequence = 0;
    std::int64_t wallClockMs = 0;
    std::vector<std::uint8_t> payload;
};

// Reads the window tap's standard output one record at a time. Only one payload is held
// in memory, and it grows only as its bytes actually arrive, so a length field that
// promises more than the stream holds never allocates the promised size.
class SegmentRecordReader {
  public:
    explicit SegmentRecordReader(std::istream& in) : in_(in) {}

    // record: the next whole record is in record. end: the stream ended between records.
    // error: a truncated record, a length below 13, an unknown type or a read failure.
    ReadStatus next(SegmentRecord& record);

    const StreamError& error() const { return error_; }
    std::uint64_t bytesRead() const { return offset_; }

  private:
    ReadStatus fail(std::uint64_t offset, std::string message, bool readFailure = false);

    std::istream& in_;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
    StreamError error_;
};

}  // namespace tovik::inspect
