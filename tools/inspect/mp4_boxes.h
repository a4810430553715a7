#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovik::inspect {

// Looks at the top-level boxes of one segment payload: they must tile the payload
// exactly; an initialization segment starts with "ftyp" and holds "moov"; a media segment
// holds "moof" followed later by "mdat". Returns what is wrong, or nothing. This checks the
// shape of the fragmented MP4 only; it does not decode it.
std::optional<std::string> checkSegmentBoxes(std::span<const std::uint8_t> payload, bool init);

}  // namespace tovik::inspect
