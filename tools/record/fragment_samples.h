#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tovik::record {

// The defaults a movie's "trex" box sets for the samples of one track.
struct TrackDefaults {
    std::uint32_t trackId = 0;
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
};

// One sample of a fragment: where its bytes are in the fragment and when it is shown, in the
// track's time scale.
struct FragmentSample {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::int64_t decodeTime = 0;
    std::int64_t presentationTime = 0;
    std::uint32_t duration = 0;
    bool key = false;
};

// The trex defaults of every track in an initialization segment's moov/mvex.
std::vector<TrackDefaults> trackDefaults(std::span<const std::uint8_t> init);

// The samples of one track in a media segment (moof boxes with their mdat), from the
// track fragments' headers, decode times and runs, as FFmpeg's and other fragmented-MP4
// writers lay them out with sample offsets counted from the moof ("default-base-is-moof").
// The samples are not copied: they are spans of the segment. Returns what is wrong when the
// boxes do not add up (a sample outside the segment or of no bytes, a run without a decode
// time base, offsets counted from elsewhere).
std::variant<std::vector<FragmentSample>, std::string> fragmentSamples(
    std::span<const std::uint8_t> segment, const TrackDefaults& track);

}  // namespace tovik::record
