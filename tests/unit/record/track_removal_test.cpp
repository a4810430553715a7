#include "tools/record/track_removal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "mp4_boxes.h"

namespace tovik::record {
namespace {

using testing::Bytes;
using testing::box;
using testing::putU32;

// A full box whose contents start with the track id (tfhd, trex, tfra).
Bytes idBox(const char* type, std::uint32_t id, std::size_t rest = 8) {
    Bytes contents(4, 0);  // version and flags
    putU32(contents, id);
    contents.resize(contents.size() + rest, 0xAB);
    return box(type, contents);
}

Bytes tkhd(std::uint32_t id, bool version1) {
    Bytes contents{static_cast<std::uint8_t>(version1 ? 1 : 0), 0, 0, 7};
    contents.resize(contents.size() + (version1 ? 16 : 8), 0);
    putU32(contents, id);
    contents.resize(contents.size() + 60, 0);
    return box("tkhd", contents);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class MemoryFile final : public PatchableFile {
  public:
    explicit MemoryFile(Bytes bytes) : bytes(std::move(bytes)) {}
    std::uint64_t size() override { return bytes.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (offset + into.size() > bytes.size()) return false;
        std::memcpy(into.data(), bytes.data() + offset, into.size());
        return true;
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        ++writes;
        std::memcpy(bytes.data() + offset, data.data(), data.size());
        return true;
    }
    Bytes bytes;
    int writes = 0;
};

// Box types in file order, depth-first through the containers a movie has.
std::vector<std::string> types(const Bytes& bytes, std::size_t from, std::size_t to) {
    std::vector<std::string> found;
    while (from + 8 <= to) {
        const std::size_t size = (std::size_t{bytes[from]} << 24) |
                                 (std::size_t{bytes[from + 1]} << 16) |
                                 (std::size_t{bytes[from + 2]} << 8) | bytes[from + 3];
        const std::string type(bytes.begin() + static_cast<long>(from) + 4,
                               bytes.begin() + static_cast<long>(from) + 8);
        found.push_back(type);
        if (type == "moov" || type == "mvex" || type == "moof" || type == "mfra") {
            for (const std::string& inner : types(bytes, from + 8, from + size))
                found.push_back(" " + inner);
        }
        from += size;
    }
    return found;
}

Bytes movie() {
    const Bytes moov =
        box("moov",
            concat({box("mvhd", Bytes(100, 0)),
                    box("trak", concat({tkhd(1, false), box("mdia", Bytes(20, 1))})),
                    box("trak", concat({tkhd(2, true), box("mdia", Bytes(20, 2))})),
                    box("trak", concat({tkhd(3, false)})),
                    box("mvex", concat({idBox("trex", 1), idBox("trex", 2), idBox("trex", 3)}))}));
    auto moof = [](std::uint32_t sequence) {
        return box("moof",
                   concat({idBox("mfhd", sequence, 0),
                           box("traf", concat({idBox("tfhd", 1), box("trun", Bytes(12, 0))})),
                           box("traf", concat({idBox("tfhd", 3), box("trun", Bytes(12, 0))}))}));
    };
    return concat(
        {box("ftyp", Bytes(20, 0)), moov, moof(1), box("mdat", Bytes(50, 9)), moof(2),
         box("mdat", Bytes(70, 9)),
         box("mfra", concat({idBox("tfra", 1, 20), idBox("tfra", 3, 20), idBox("mfro", 0, 0)}))});
}

TEST(TrackRemovalTest, TheDroppedTracksBoxesBecomeFreeAndNothingMoves) {
    MemoryFile file(movie());
    const Bytes before = file.bytes;
    EXPECT_EQ(dropTracks(file, {3}), std::nullopt);
    ASSERT_EQ(file.bytes.size(), before.size());
    const std::vector<std::string> expected = {
        "ftyp",   "moov",   " mvhd", " trak", " trak", " free", " mvex", "  trex",
        "  trex", "  free", "moof",  " mfhd", " traf", " free", "mdat",  "moof",
        " mfhd",  " traf",  " free", "mdat",  "mfra",  " tfra", " free", " mfro"};
    EXPECT_EQ(types(file.bytes, 0, file.bytes.size()), expected);
    // Only type fields changed: trak, trex, two traf and tfra became free, which differs
    // from them in 3, 2, 3 + 3 and 4 letters.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != file.bytes[i];
    EXPECT_EQ(changed, 15u);
}

TEST(TrackRemovalTest, FindsTheIdInVersion1TrackHeadersAndLeavesOtherTracksAlone) {
    MemoryFile file(movie());
    EXPECT_EQ(dropTracks(file, {2}), std::nullopt);
    const std::vector<std::string> all = types(file.bytes, 0, file.bytes.size());
    EXPECT_EQ(std::count(all.begin(), all.end(), " free"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "  free"), 1);
    EXPECT_EQ(file.writes, 1);  // only the moov changed
}

TEST(TrackRemovalTest, NothingToDropTouchesNothing) {
    MemoryFile file(movie());
    EXPECT_EQ(dropTracks(file, {}), std::nullopt);
    EXPECT_EQ(dropTracks(file, {9}), std::nullopt);
    EXPECT_EQ(file.writes, 0);
    EXPECT_EQ(file.bytes, movie());
}

TEST(TrackRemovalTest, ReportsAFileThatIsNotAMovie) {
    MemoryFile noMoov(concat({box("ftyp", Bytes(20, 0)), box("mdat", Bytes(10, 0))}));
    EXPECT_EQ(dropTracks(noMoov, {1}), std::string("no moov box"));
    Bytes broken = movie();
    broken.resize(broken.size() - 5);  // the last box runs past the end
    MemoryFile cut(broken);
    ASSERT_TRUE(dropTracks(cut, {1}));
    EXPECT_NE(dropTracks(cut, {1})->find("malformed box"), std::string::npos);
}

}  // namespace
}  // namespace tovik::record
