#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

#include "tools/inspect/stream_error.h"

namespace tovik::inspect {

inline constexpr std::size_t audioFrameSamples = 960;
inline constexpr std::size_t audioFrameBytes = audioFrameSamples * 4;
inline constexpr std::size_t audioCaptureTimeBytes = 8;
inline constexpr double audioSampleRate = 48000.0;
inline constexpr std::int64_t audioFrameMs = 20;

// One 20 ms record of the audio tap's standard output.
struct AudioFrame {
    std::optional<std::int64_t> captureMs;  // present when the stream carries capture times
    std::array<float, audioFrameSamples> samples{};
};

// Reads the audio tap's standard output one record at a time (3840 bytes, or 3848 with
// the leading big-endian capture time), so streams of any length take constant memory.
class AudioFrameReader {
  public:
    AudioFrameReader(std::istream& in, bool timestamps);

    // record: frame holds the next record. end: the stream ended on a record boundary.
    // error: the stream broke off inside a record or could not be read; see error().
    ReadStatus next(AudioFrame& frame);

    const StreamError& error() const { return error_; }
    std::uint64_t bytesRead() const { return offset_; }
    std::size_t recordBytes() const { return buffer_.size(); }

  private:
    ReadStatus fail(std::uint64_t offset, std::string message, bool readFailure = false);

    std::istream& in_;
    bool timestamps_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
    StreamError error_;
};

}  // namespace tovik::inspect
