#include "tools/inspect/wav_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tools/inspect/byte_order.h"

namespace tovik::inspect {

namespace {

constexpr std::uint16_t formatIeeeFloat = 3;
constexpr std::uint16_t channels = 1;
constexpr std::uint16_t bitsPerSample = 32;
constexpr std::uint16_t blockAlign = channels * bitsPerSample / 8;

}  // namespace

WavWriter::WavWriter(std::ostream& out, std::uint64_t dataLimit)
    : out_(out), dataLimit_(dataLimit < maxDataBytes ? dataLimit : maxDataBytes) {
    writeHeader();
}

bool WavWriter::writeSamples(std::span<const float> samples) {
    const std::uint64_t bytes = samples.size() * 4;
    if (dataBytes_ + bytes > dataLimit_) {
        limitReached_ = true;
        return false;
    }
    std::array<std::uint8_t, 4096> chunk;
    std::size_t done = 0;
    while (done < samples.size()) {
        const std::size_t count = std::min(chunk.size() / 4, samples.size() - done);
        for (std::size_t i = 0; i < count; ++i)
            writeF32LittleEndian(chunk.data() + 4 * i, samples[done + i]);
        out_.write(reinterpret_cast<const char*>(chunk.data()),
                   static_cast<std::streamsize>(count * 4));
        done += count;
    }
    dataBytes_ += bytes;
    return out_.good();
}

bool WavWriter::finish() {
    if (!out_.good()) return false;
    out_.seekp(0);
    writeHeader();
    out_.seekp(static_cast<std::streamoff>(fileBytes()));
    out_.flush();
    return out_.good();
}

void WavWriter::writeHeader() {
    std::array<std::uint8_t, headerBytes> header{};
    std::uint8_t* at = header.data();
    auto tag = [&](const char* name) {
        std::memcpy(at, name, 4);
        at += 4;
    };
    auto u16 = [&](std::uint16_t value) {
        writeU16LittleEndian(at, value);
        at += 2;
    };
    auto u32 = [&](std::uint32_t value) {
        writeU32LittleEndian(at, value);
        at += 4;
    };
    const auto data = static_cast<std::uint32_t>(dataBytes_);
    tag("RIFF");
    u32(static_cast<std::uint32_t>(headerBytes - 8) + data);
    tag("WAVE");
    tag("fmt ");
    u32(18);
    u16(formatIeeeFloat);
    u16(channels);
    u32(sampleRate);
    u32(sampleRate * blockAlign);
    u16(blockAlign);
    u16(bitsPerSample);
    u16(0);  // no extension bytes
    tag("fact");
    u32(4);
    u32(data / blockAlign);  // sample frames
    tag("data");
    u32(data);
    out_.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size()));
}

}  // namespace tovik::inspect
