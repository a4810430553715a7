#pragma once
#include <cstdint>
#include <vector>

// Builds MP4 boxes byte by byte for the tests of tovik-record's box readers.
namespace tovik::record::testing {

using Bytes = std::vector<std::uint8_t>;

inline void putU32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One box: its 32-bit size, its four-letter type, its contents.
inline Bytes box(const char* type, const Bytes& contents) {
    Bytes bytes;
    bytes.reserve(8 + contents.size());
    putU32(bytes, static_cast<std::uint32_t>(8 + contents.size()));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), contents.begin(), contents.end());
    return bytes;
}

}  // namespace tovik::record::testing
