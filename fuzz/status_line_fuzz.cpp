// Arbitrary bytes as the keys and string values of a status record. The status writer
// must write exactly one compact JSON line that reads back as the same record, or, when
// some text is not valid UTF-8, nothing at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame/status_writer.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class CollectingSink : public tovik::ByteSink {
public:
    tovik::WriteResult write(std::span<const std::byte> bytes) override {
        writes.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return tovik::WriteResult::ok;
    }
    std::vector<std::string> writes;
};

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            code = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            code = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pieces separated by NUL bytes alternate key, value, key, value...
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(static_cast<char>(data[i]));
        }
    }
    tovik::StatusRecord record = tovik::StatusRecord::object();
    record["type"] = "fuzz";
    for (std::size_t k = 0; k + 1 < pieces.size(); k += 2) record[pieces[k]] = pieces[k + 1];
    // A later piece may replace an earlier value: judge the record as it stands.
    bool allValid = true;
    for (const auto& [key, value] : record.items()) {
        allValid &= validUtf8(key) && validUtf8(value.get<std::string>());
    }

    CollectingSink sink;
    tovik::StatusWriter writer(sink);
    writer.emitStatus(record);
    if (!allValid) {
        check(sink.writes.empty());
        return 0;
    }
    check(sink.writes.size() == 1);
    const std::string& line = sink.writes[0];
    check(!line.empty() && line.back() == '\n');
    check(line.find('\n') == line.size() - 1);
    check(line.find('\r') == std::string::npos);
    const auto parsed = tovik::StatusRecord::parse(line.substr(0, line.size() - 1), nullptr, false);
    check(!parsed.is_discarded());
    check(parsed == record);
    return 0;
}
