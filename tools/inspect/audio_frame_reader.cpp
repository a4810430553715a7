#include "tools/inspect/audio_frame_reader.h"

#include <string>

#include "tools/inspect/byte_order.h"

namespace tovik::inspect {

AudioFrameReader::AudioFrameReader(std::istream& in, bool timestamps)
    : in_(in),
      timestamps_(timestamps),
      buffer_((timestamps ? audioCaptureTimeBytes : 0) + audioFrameBytes) {}

ReadStatus AudioFrameReader::next(AudioFrame& frame) {
    if (failed_) return ReadStatus::error;
    in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(buffer_.size()));
    const auto got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad())
        return fail(offset_ + got, "read failed at byte offset " + std::to_string(offset_ + got),
                    true);
    if (got == 0) return ReadStatus::end;
    if (got < buffer_.size()) {
        // A stream cut inside a record. When its length would fit the other record size,
        // the option was probably wrong rather than the stream.
        const std::uint64_t total = offset_ + got;
        std::string message = "truncated frame record at byte offset " + std::to_string(offset_) +
                              ": " + std::to_string(got) + " of " + std::to_string(buffer_.size()) +
                              " bytes";
        const std::size_t otherSize =
            timestamps_ ? audioFrameBytes : audioFrameBytes + audioCaptureTimeBytes;
        if (total % otherSize == 0) {
            message += " (the stream is a whole number of " + std::to_string(otherSize) +
                       "-byte records: was it written " +
                       (timestamps_ ? "without --timestamps?)" : "with --timestamps?)");
        }
        return fail(offset_, std::move(message));
    }
    offset_ += got;

    const std::uint8_t* samples = buffer_.data();
    frame.captureMs.reset();
    if (timestamps_) {
        frame.captureMs = readI64BigEndian(samples);
        samples += audioCaptureTimeBytes;
    }
    for (std::size_t i = 0; i < audioFrameSamples; ++i) {
        frame.samples[i] = readF32LittleEndian(samples + 4 * i);
    }
    return ReadStatus::record;
}

ReadStatus AudioFrameReader::fail(std::uint64_t offset, std::string message, bool readFailure) {
    failed_ = true;
    error_ = StreamError{offset, std::move(message), readFailure};
    return ReadStatus::error;
}

}  // namespace tovik::inspect
