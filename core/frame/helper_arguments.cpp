#include "core/frame/helper_arguments.h"

#include <charconv>
#include <system_error>

namespace tovik {

std::optional<std::int64_t> decimalInteger(std::string_view word) {
    std::string_view digits = word;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a minus sign but no plus sign; the shape is already checked, so
    // only the range can still fail here.
    std::string_view number = word.front() == '+' ? digits : word;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

HelperArguments parseArguments(const std::vector<std::string>& words) {
    HelperArguments result;
    std::size_t i = 0;
    while (i < words.size()) {
        const std::string& word = words[i];
        ++i;
        if (word == "--timestamps") {
            result.timestamps = true;
        } else if (word == "--microphone") {
            result.microphone = true;
        } else if (word == "--speakers") {
            result.speakerIntervalMs = defaultSpeakerIntervalMs;
            if (i < words.size()) {
                if (auto value = decimalInteger(words[i])) {
                    ++i;
                    if (*value >= speakerIntervalMinMs && *value <= speakerIntervalMaxMs) {
                        result.speakerIntervalMs = *value;
                    } else {
                        result.ignored.push_back("--speakers " + std::to_string(*value));
                    }
                }
            }
        } else {
            result.ignored.push_back(word);
        }
    }
    return result;
}

}  // namespace tovik
