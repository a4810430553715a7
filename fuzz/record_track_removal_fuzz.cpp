// Arbitrary bytes as a finished MP4 from which tovik-record takes tracks out. Taking
// tracks out may only rename boxes to "free": the file keeps its size and every byte
// that changed lies in a "free" box type; a second pass changes nothing more.
//
// Input: a count of track ids (at most 3), the ids as big-endian 32-bit numbers, the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "tools/record/track_removal.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class MemoryFile : public tovik::record::PatchableFile {
  public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    std::uint64_t size() override { return bytes.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (offset > bytes.size() || into.size() > bytes.size() - offset) return false;
        std::memcpy(into.data(), bytes.data() + offset, into.size());
        return true;
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        if (offset > bytes.size() || from.size() > bytes.size() - offset) return false;
        std::memcpy(bytes.data() + offset, from.data(), from.size());
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

bool insideFree(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    for (std::size_t start = at >= 3 ? at - 3 : 0; start <= at; ++start) {
        if (start + 4 <= bytes.size() && std::memcmp(bytes.data() + start, "free", 4) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] % 4;
    if (size < 1 + 4 * count) return 0;
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* id = data + 1 + 4 * i;
        ids.push_back(std::uint32_t{id[0]} << 24 | std::uint32_t{id[1]} << 16 |
                      std::uint32_t{id[2]} << 8 | id[3]);
    }
    const std::vector<std::uint8_t> original(data + 1 + 4 * count, data + size);

    MemoryFile file(original);
    const auto problem = tovik::record::dropTracks(file, ids);
    check(file.bytes.size() == original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (file.bytes[i] != original[i]) check(insideFree(file.bytes, i));
    }
    if (problem) {
        check(!problem->empty());
        return 0;
    }
    const std::vector<std::uint8_t> once = file.bytes;
    check(!tovik::record::dropTracks(file, ids).has_value());
    check(file.bytes == once);
    return 0;
}
