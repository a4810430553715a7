// meetTileName on arbitrary bytes, split into a tile's texts at NUL bytes: never crashes,
// and a name it gives is non-empty UTF-8 with nothing left to trim.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/meet/meet_tile.h"
#include "core/meet/meet_vocabulary.h"
#include "core/speakers/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\0', start);
        texts.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    (void)tovik::isMeetSelfControlLabel(texts.front());
    const auto name = tovik::meetTileName(texts);
    if (!name) return 0;
    if (name->empty() || !tovik::text::isValidUtf8(*name)) __builtin_trap();
    if (tovik::text::trimmed(*name, tovik::text::TrimSet::whiteSpaceAndNewlines) != *name) {
        __builtin_trap();
    }
    return 0;
}
