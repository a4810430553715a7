// meetCallKey on arbitrary bytes: never crashes, and a key it gives is non-empty UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/meet/meet_call_key.h"
#include "core/speakers/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto key = tovik::meetCallKey(url);
    if (!key) return 0;
    if (key->empty() || *key == "/" || !tovik::text::isValidUtf8(*key)) __builtin_trap();
    return 0;
}
