#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovik::record {

// Random access to a written file.
class PatchableFile {
  public:
    virtual ~PatchableFile() = default;
    virtual std::uint64_t size() = 0;
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    virtual bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// Takes tracks out of a finished fragmented MP4 without moving a byte: the track's "trak"
// in the "moov", its "trex" in the "mvex", its "traf" in every "moof" and its "tfra" in the
// "mfra" become "free" boxes of the same size, which players skip. The samples the track
// left in the "mdat" boxes stay as unreferenced bytes. Used for tracks that were declared
// when the file began but never got anything to show. Returns what went wrong, or nothing.
std::optional<std::string> dropTracks(PatchableFile& file,
                                      const std::vector<std::uint32_t>& trackIds);

}  // namespace tovik::record
