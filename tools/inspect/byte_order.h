#pragma once
#include <bit>
#include <cstdint>

namespace tovik::inspect {

// Fixed-width fields of the two binary streams: record headers are big-endian, audio
// samples little-endian IEEE-754 floats, whatever the host's own byte order.

inline std::uint32_t readU32BigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

inline std::uint64_t readU64BigEndian(const std::uint8_t* bytes) {
    return (std::uint64_t{readU32BigEndian(bytes)} << 32) | readU32BigEndian(bytes + 4);
}

// Two's complement, as written by the programs.
inline std::int64_t readI64BigEndian(const std::uint8_t* bytes) {
    return static_cast<std::int64_t>(readU64BigEndian(bytes));
}

inline float readF32LittleEndian(const std::uint8_t* bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return std::bit_cast<float>(bits);
}

inline void writeU16LittleEndian(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeU32LittleEndian(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void writeF32LittleEndian(std::uint8_t* bytes, float value) {
    writeU32LittleEndian(bytes, std::bit_cast<std::uint32_t>(value));
}

}  // namespace tovik::inspect
