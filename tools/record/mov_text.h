#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace tovik::record {

// The 3GPP timed text ("tx3g", FFmpeg's mov_text) of the recording's speaker track.

// The sample description that follows the sample entry's data reference index: white
// sans-serif text at the bottom centre on a half-transparent black background.
std::vector<std::uint8_t> movTextSampleDescription();

// One sample: the text's length in 16 bits, then the UTF-8 text (cut at a character
// boundary if it would not fit). An empty text clears the screen.
std::vector<std::uint8_t> movTextSample(std::string_view text);

}  // namespace tovik::record
