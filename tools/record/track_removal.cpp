#include "tools/record/track_removal.h"

#include <algorithm>
#include <cstring>

namespace tovik::record {

namespace {

// moov, moof and mfra boxes hold only sample tables; anything bigger is not one of ours.
constexpr std::uint64_t maxIndexBoxBytes = 64ull << 20;

std::uint32_t readU32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::uint64_t readU64(const std::uint8_t* bytes) {
    return (std::uint64_t{readU32(bytes)} << 32) | readU32(bytes + 4);
}

struct BoxHeader {
    char type[5] = {};
    std::uint64_t size = 0;    // the whole box
    std::uint64_t header = 8;  // bytes before the contents
};

// The box at the start of bytes (at most available long), or nothing when it is malformed.
std::optional<BoxHeader> boxAt(const std::uint8_t* bytes, std::uint64_t available) {
    if (available < 8) return std::nullopt;
    BoxHeader box;
    std::memcpy(box.type, bytes + 4, 4);
    box.size = readU32(bytes);
    if (box.size == 1) {
        if (available < 16) return std::nullopt;
        box.size = readU64(bytes + 8);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = available;
    }
    if (box.size < box.header || box.size > available) return std::nullopt;
    return box;
}

bool named(const BoxHeader& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

bool dropped(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void makeFree(std::uint8_t* box) { std::memcpy(box + 4, "free", 4); }

std::optional<std::uint32_t> tkhdTrackId(const std::uint8_t* trak, const BoxHeader& trakBox) {
    std::uint64_t at = trakBox.header;
    while (at < trakBox.size) {
        const std::optional<BoxHeader> child = boxAt(trak + at, trakBox.size - at);
        if (!child) return std::nullopt;
        if (named(*child, "tkhd")) {
            const std::uint64_t idAt = child->header + (trak[at + child->header] == 1 ? 20 : 12);
            if (idAt + 4 > child->size) return std::nullopt;
            return readU32(trak + at + idAt);
        }
        at += child->size;
    }
    return std::nullopt;
}

// The track a box belongs to: a trak by its tkhd, a traf by its tfhd, and the full boxes
// that carry the id right after their version and flags (tfhd, trex, tfra).
std::optional<std::uint32_t> trackIdOf(const std::uint8_t* bytes, const BoxHeader& box) {
    if (named(box, "trak")) return tkhdTrackId(bytes, box);
    if (named(box, "traf")) {
        // Its first child is the tfhd.
        const std::optional<BoxHeader> tfhd = boxAt(bytes + box.header, box.size - box.header);
        if (!tfhd || !named(*tfhd, "tfhd")) return std::nullopt;
        return trackIdOf(bytes + box.header, *tfhd);
    }
    if (box.header + 8 > box.size) return std::nullopt;
    return readU32(bytes + box.header + 4);
}

// Frees the children of a container (the bytes of one whole box) that are of the given
// types and belong to a dropped track; recurses into the containers named in into.
// Returns whether anything was freed.
bool freeChildren(std::uint8_t* bytes, const BoxHeader& container,
                  const std::vector<std::string>& types, const std::vector<std::string>& into,
                  const std::vector<std::uint32_t>& ids) {
    bool changed = false;
    std::uint64_t at = container.header;
    while (at < container.size) {
        const std::optional<BoxHeader> child = boxAt(bytes + at, container.size - at);
        if (!child) break;
        const std::string type(child->type, 4);
        if (std::find(types.begin(), types.end(), type) != types.end()) {
            const std::optional<std::uint32_t> id = trackIdOf(bytes + at, *child);
            if (id && dropped(ids, *id)) {
                makeFree(bytes + at);
                changed = true;
            }
        } else if (std::find(into.begin(), into.end(), type) != into.end()) {
            changed = freeChildren(bytes + at, *child, types, into, ids) || changed;
        }
        at += child->size;
    }
    return changed;
}

}  // namespace

std::optional<std::string> dropTracks(PatchableFile& file,
                                      const std::vector<std::uint32_t>& trackIds) {
    if (trackIds.empty()) return std::nullopt;
    const std::uint64_t end = file.size();
    std::uint64_t at = 0;
    bool sawMoov = false;
    std::vector<std::uint8_t> box;
    while (at < end) {
        std::uint8_t head[16] = {};
        const std::uint64_t headBytes = std::min<std::uint64_t>(16, end - at);
        if (!file.read(at, {head, headBytes}))
            return "reading the box at byte " + std::to_string(at) + " failed";
        const std::optional<BoxHeader> top = boxAt(head, end - at);
        if (!top) return "malformed box at byte " + std::to_string(at);
        const bool moov = named(*top, "moov");
        if (moov || named(*top, "moof") || named(*top, "mfra")) {
            if (top->size > maxIndexBoxBytes)
                return "box at byte " + std::to_string(at) + " is too large";
            box.resize(top->size);
            if (!file.read(at, box))
                return "reading the box at byte " + std::to_string(at) + " failed";
            const bool changed =
                moov ? freeChildren(box.data(), *top, {"trak", "trex"}, {"mvex"}, trackIds)
                     : freeChildren(box.data(), *top, {named(*top, "moof") ? "traf" : "tfra"}, {},
                                    trackIds);
            sawMoov = sawMoov || moov;
            if (changed && !file.write(at, box)) {
                return "writing the box at byte " + std::to_string(at) + " failed";
            }
        }
        at += top->size;
    }
    if (!sawMoov) return std::string("no moov box");
    return std::nullopt;
}

}  // namespace tovik::record
