#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovik::test {

// One standard-output record, read back.
struct Record {
    std::uint32_t length = 0;
    std::uint8_t type = 0;
    std::uint32_t sequence = 0;
    std::int64_t wallClockMs = 0;
    std::string payload;
};

inline std::uint64_t readBigEndian(std::span<const std::byte> bytes, std::size_t offset,
                                   std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | std::to_integer<std::uint64_t>(bytes[offset + i]);
    return value;
}

// Splits standard output into records; absent when it does not end on a record boundary.
inline std::optional<std::vector<Record>> readRecords(std::span<const std::byte> bytes) {
    std::vector<Record> records;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 17) return std::nullopt;
        Record record;
        record.length = std::uint32_t(readBigEndian(bytes, offset, 4));
        if (record.length < 13 || bytes.size() - offset - 4 < record.length) return std::nullopt;
        record.type = std::uint8_t(readBigEndian(bytes, offset + 4, 1));
        record.sequence = std::uint32_t(readBigEndian(bytes, offset + 5, 4));
        record.wallClockMs = std::int64_t(readBigEndian(bytes, offset + 9, 8));
        auto payload = bytes.subspan(offset + 17, record.length - 13);
        record.payload.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
        records.push_back(record);
        offset += 4 + record.length;
    }
    return records;
}

}  // namespace tovik::test
