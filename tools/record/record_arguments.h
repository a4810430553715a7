#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik::record {

// What one run of tovik-record is asked to do.
struct RecordOptions {
    std::optional<std::string> output;    // absent: a name from the local date and time
    std::optional<std::int64_t> seconds;  // absent: until Ctrl-C or SIGTERM
    bool speakers = true;                 // --no-speakers leaves the speaker poller off
    bool microphone = true;               // --no-microphone leaves the microphone out
};

struct RecordCommand {
    enum class Action { record, help, version };
    Action action = Action::record;
    RecordOptions options;
};

// tovik-record [OUTPUT] [--seconds N] [--no-speakers] [--no-microphone] | --help | --version. The command,
// or the reason the words are not one (printed with the usage text).
struct ParsedRecordCommand {
    std::optional<RecordCommand> command;
    std::string error;
};

ParsedRecordCommand parseRecordCommand(const std::vector<std::string>& words);

// The usage text, ending in a line feed.
std::string recordUsage();

// The longest recording --seconds accepts: one week.
inline constexpr std::int64_t maxRecordSeconds = 7 * 24 * 3600;

}  // namespace tovik::record
