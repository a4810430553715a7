#include "tools/record/mov_text.h"

#include <cstddef>

namespace tovik::record {

std::vector<std::uint8_t> movTextSampleDescription() {
    return {
        0x00, 0x00, 0x00, 0x00,                      // display flags
        0x01,                                        // horizontal justification: centre
        0xFF,                                        // vertical justification: bottom
        0x00, 0x00, 0x00, 0x80,                      // background colour, RGBA
        0x00, 0x00, 0x00, 0x00,                      // default text box: top, left,
        0x00, 0x00, 0x00, 0x00,                      // bottom, right (the player's choice)
        0x00, 0x00, 0x00, 0x00,                      // style record: first and last character,
        0x00, 0x01,                                  // font 1,
        0x00,                                        // plain,
        0x12,                                        // 18 points,
        0xFF, 0xFF, 0xFF, 0xFF,                      // white
        0x00, 0x00, 0x00, 0x17, 'f', 't', 'a', 'b',  // font table box, 23 bytes:
        0x00, 0x01,                                  // one font:
        0x00, 0x01, 0x0A,                            // font 1, name of 10 bytes
        'S',  'a',  'n',  's',  '-', 'S', 'e', 'r', 'i', 'f',
    };
}

std::vector<std::uint8_t> movTextSample(std::string_view text) {
    std::size_t length = text.size();
    if (length > 0xFFFF) {
        length = 0xFFFF;
        // Back up to the first byte of a UTF-8 character.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::vector<std::uint8_t> sample;
    sample.reserve(2 + length);
    sample.push_back(static_cast<std::uint8_t>(length >> 8));
    sample.push_back(static_cast<std::uint8_t>(length));
    sample.insert(sample.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    return sample;
}

}  // namespace tovik::record
