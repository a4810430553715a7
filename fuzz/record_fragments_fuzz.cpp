// Arbitrary bytes as the window tap's initialization and media segments, through the
// readers tovik-record takes its pictures with: the track defaults of the moov and the
// samples of every moof. Every sample it gives must lie inside the segment, since the
// recording's packets point straight into the segment's bytes.
//
// Input: a big-endian 16-bit length, that many bytes of initialization segment, then the
// media segment.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tools/record/fragment_samples.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovik::record;
    if (size < 2) return 0;
    const std::size_t initSize = std::min<std::size_t>(size - 2, std::size_t{data[0]} << 8 | data[1]);
    const std::span<const std::uint8_t> init(data + 2, initSize);
    const std::span<const std::uint8_t> media(data + 2 + initSize, size - 2 - initSize);

    std::vector<TrackDefaults> tracks = trackDefaults(init);
    // Without a usable moov, the segment is still read as track 1's.
    if (tracks.empty()) tracks.push_back(TrackDefaults{1, 0, 0, 0});
    if (tracks.size() > 4) tracks.resize(4);
    for (const TrackDefaults& track : tracks) {
        const auto found = fragmentSamples(media, track);
        if (std::holds_alternative<std::string>(found)) {
            check(!std::get<std::string>(found).empty());
            continue;
        }
        const auto& samples = std::get<std::vector<FragmentSample>>(found);
        check(!samples.empty());
        for (const FragmentSample& sample : samples) {
            check(sample.offset <= media.size() && sample.size <= media.size() - sample.offset);
        }
    }
    return 0;
}
