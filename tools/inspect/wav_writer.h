#pragma once
#include <cstdint>
#include <ostream>
#include <span>

namespace tovik::inspect {

// Writes a 48 kHz mono IEEE-float WAV file (format tag 3 with the fact chunk that
// non-PCM formats carry) to a seekable stream: the header goes first with zero sizes and
// finish() fills them in, so samples stream straight through.
class WavWriter {
  public:
    static constexpr std::uint32_t sampleRate = 48000;
    static constexpr std::size_t headerBytes = 58;
    // RIFF sizes are 32-bit: the data chunk may hold at most this many bytes.
    static constexpr std::uint64_t maxDataBytes = 0xFFFFFFFFull - (headerBytes - 8);

    explicit WavWriter(std::ostream& out, std::uint64_t dataLimit = maxDataBytes);

    // False when the samples would pass the size limit (nothing is written then) or the
    // stream failed.
    bool writeSamples(std::span<const float> samples);

    // Fills in the sizes. False when the stream failed or cannot seek.
    bool finish();

    std::uint64_t sampleCount() const { return dataBytes_ / 4; }
    std::uint64_t fileBytes() const { return headerBytes + dataBytes_; }
    bool limitReached() const { return limitReached_; }

  private:
    void writeHeader();

    std::ostream& out_;
    std::uint64_t dataLimit_;
    std::uint64_t dataBytes_ = 0;
    bool limitReached_ = false;
};

}  // namespace tovik::inspect
