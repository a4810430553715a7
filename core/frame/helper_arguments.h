#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Interval of the speaker poller when --speakers has no usable value after it.
constexpr std::int64_t defaultSpeakerIntervalMs = 200;
// Accepted --speakers values, both ends included.
constexpr std::int64_t speakerIntervalMinMs = 50;
constexpr std::int64_t speakerIntervalMaxMs = 5000;

// The parsed command line of tovik-audio-tap.
struct HelperArguments {
    // Absent means no speaker poller.
    std::optional<std::int64_t> speakerIntervalMs;
    bool timestamps = false;
    // Records the default input device (the microphone) instead of what plays.
    bool microphone = false;
    // Words that were not used, in the order met, plus the re-written text of an
    // out-of-range interval ("--speakers 49").
    std::vector<std::string> ignored;

    bool operator==(const HelperArguments&) const = default;
};

// The value of a word made of an optional single sign and one or more ASCII digits, and
// nothing else, when it fits a signed 64-bit integer; absent otherwise.
std::optional<std::int64_t> decimalInteger(std::string_view word);

// Parses the words after the program name. Never fails: unusable words end up in
// `ignored`.
HelperArguments parseArguments(const std::vector<std::string>& words);

}  // namespace tovik
