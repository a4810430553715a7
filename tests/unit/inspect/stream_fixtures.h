#pragma once
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Small streams in the byte formats the two programs write, built in memory.
namespace tovik::inspect::fixtures {

inline void appendBigEndian(std::string& bytes, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One audio frame record: 960 samples, all equal to sample (or ramp + i × step).
inline std::string audioRecord(std::optional<std::int64_t> captureMs, float sample,
                               float step = 0.0f) {
    std::string bytes;
    if (captureMs) appendBigEndian(bytes, static_cast<std::uint64_t>(*captureMs), 8);
    for (int i = 0; i < 960; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(sample + step * static_cast<float>(i));
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    return bytes;
}

// A stream of frames with the given capture times (all samples 0.25).
inline std::string audioStream(const std::vector<std::int64_t>& times) {
    std::string bytes;
    for (std::int64_t t : times) bytes += audioRecord(t, 0.25f);
    return bytes;
}

// A top-level MP4 box with a body of the given size.
inline std::string box(const char* type, std::size_t bodyBytes = 4) {
    std::string bytes;
    appendBigEndian(bytes, 8 + bodyBytes, 4);
    bytes += std::string(type, 4);
    bytes += std::string(bodyBytes, '\0');
    return bytes;
}

inline const std::string initPayload = box("ftyp") + box("moov", 16);
inline const std::string mediaPayload = box("moof", 12) + box("mdat", 32);

// One segment record: 17-byte big-endian header, then the payload.
inline std::string segmentRecord(std::uint8_t type, std::uint32_t sequence,
                                 std::int64_t wallClockMs, const std::string& payload) {
    std::string bytes;
    appendBigEndian(bytes, 13 + payload.size(), 4);
    bytes += static_cast<char>(type);
    appendBigEndian(bytes, sequence, 4);
    appendBigEndian(bytes, static_cast<std::uint64_t>(wallClockMs), 8);
    return bytes + payload;
}

inline std::string initRecord(std::uint32_t sequence, std::int64_t ms) {
    return segmentRecord(0, sequence, ms, initPayload);
}

inline std::string mediaRecord(std::uint32_t sequence, std::int64_t ms) {
    return segmentRecord(1, sequence, ms, mediaPayload);
}

}  // namespace tovik::inspect::fixtures
