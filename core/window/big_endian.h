#pragma once
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace tovik {

// Appends a fixed-width integer as its big-endian bytes (signed values in two's
// complement): 4 bytes for a 32-bit value, 8 for a 64-bit value.
template <std::integral Integer>
void appendBigEndian(std::vector<std::byte>& buffer, Integer value) {
    auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
    for (int shift = 8 * (int(sizeof(Integer)) - 1); shift >= 0; shift -= 8) {
        buffer.push_back(static_cast<std::byte>((bits >> shift) & 0xFF));
    }
}

}  // namespace tovik
