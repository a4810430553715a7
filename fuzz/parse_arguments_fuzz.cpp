// Arbitrary bytes, split at NUL bytes into command-line words, through parseArguments.
// Checks what must hold for any command line: the interval is absent or usable, every
// word is either understood or reported, and parsing is deterministic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame/helper_arguments.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) words.push_back(word);

    const tovik::HelperArguments parsed = tovik::parseArguments(words);
    check(parsed == tovik::parseArguments(words));

    bool sawSpeakers = false;
    bool sawTimestamps = false;
    std::size_t plainWords = 0;
    for (const std::string& w : words) {
        sawSpeakers |= w == "--speakers";
        sawTimestamps |= w == "--timestamps";
        plainWords += w != "--speakers" && w != "--timestamps";
    }
    check(parsed.timestamps == sawTimestamps);
    check(parsed.speakerIntervalMs.has_value() == sawSpeakers);
    if (parsed.speakerIntervalMs) {
        check(*parsed.speakerIntervalMs >= tovik::speakerIntervalMinMs &&
              *parsed.speakerIntervalMs <= tovik::speakerIntervalMaxMs);
    }
    // Each plain word is either consumed as an interval or reported (itself, or re-written
    // as "--speakers N" when out of range).
    check(parsed.ignored.size() <= plainWords);
    for (const std::string& entry : parsed.ignored) {
        bool known = entry.rfind("--speakers ", 0) == 0 &&
                     tovik::decimalInteger(entry.substr(11)).has_value();
        for (const std::string& w : words) known |= entry == w;
        check(known);
    }
    return 0;
}
