// parseTeamsTile on arbitrary bytes: never crashes, gives no tile for text that is not
// UTF-8, and every tile it gives has a non-empty UTF-8 name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/speakers/unicode_text.h"
#include "core/teams/teams_tile_title.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view title(reinterpret_cast<const char*>(data), size);
    const auto parsed = tovik::parseTeamsTile(title);
    if (!parsed) return 0;
    if (!tovik::text::isValidUtf8(title)) __builtin_trap();
    if (parsed->name.empty() || !tovik::text::isValidUtf8(parsed->name)) __builtin_trap();
    if (parsed->role && *parsed->role != "guest") __builtin_trap();
    return 0;
}
