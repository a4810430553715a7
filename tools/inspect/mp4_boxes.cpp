#include "tools/inspect/mp4_boxes.h"

#include <vector>

#include "tools/inspect/byte_order.h"

namespace tovik::inspect {

namespace {

std::string boxName(const std::uint8_t* type) {
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += (type[i] >= 0x20 && type[i] < 0x7F) ? static_cast<char>(type[i]) : '?';
    return name;
}

}  // namespace

std::optional<std::string> checkSegmentBoxes(std::span<const std::uint8_t> payload, bool init) {
    if (payload.empty()) return "empty payload";
    std::vector<std::string> boxes;
    std::uint64_t at = 0;
    while (at < payload.size()) {
        const std::uint64_t left = payload.size() - at;
        const std::string where = " at payload byte " + std::to_string(at);
        if (left < 8) return "box header cut off" + where;
        const std::uint8_t* box = payload.data() + at;
        const std::string name = boxName(box + 4);
        std::uint64_t size = readU32BigEndian(box);
        std::uint64_t headerBytes = 8;
        if (size == 1) {
            if (left < 16) return "box \"" + name + "\"" + where + ": 64-bit size cut off";
            size = readU64BigEndian(box + 8);
            headerBytes = 16;
        } else if (size == 0) {
            size = left;  // runs to the end of the payload
        }
        if (size < headerBytes) {
            return "box \"" + name + "\"" + where + ": size " + std::to_string(size) +
                   " is below its header";
        }
        if (size > left) {
            return "box \"" + name + "\"" + where + ": size " + std::to_string(size) +
                   " runs past the payload end (" + std::to_string(left) + " bytes left)";
        }
        boxes.push_back(name);
        at += size;
    }

    auto position = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i] == name) return i;
        }
        return std::nullopt;
    };
    if (init) {
        if (boxes.front() != "ftyp")
            return "initialization segment starts with \"" + boxes.front() + "\", not \"ftyp\"";
        if (!position("moov")) return "initialization segment has no \"moov\" box";
        return std::nullopt;
    }
    const auto moof = position("moof");
    if (!moof) return "media segment has no \"moof\" box";
    for (std::size_t i = *moof + 1; i < boxes.size(); ++i) {
        if (boxes[i] == "mdat") return std::nullopt;
    }
    return "media segment has no \"mdat\" box after its \"moof\"";
}

}  // namespace tovik::inspect
