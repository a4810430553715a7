#include "tools/record/record_arguments.h"

#include <charconv>

namespace tovik::record {

namespace {

std::optional<std::int64_t> wholeSeconds(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc() || last != end || value < 1 || value > maxRecordSeconds) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string recordUsage() {
    return "usage: tovik-record [OUTPUT] [--seconds N] [--no-speakers] [--no-microphone]\n"
           "       tovik-record --help | --version\n"
           "Records the frontmost window, what the computer plays, your microphone (the far\n"
           "side's echo removed) and who speaks in a Meet or Teams call into OUTPUT (default\n"
           "meeting-<date>_<time>.mp4), with OUTPUT.speakers.vtt and OUTPUT.events.jsonl\n"
           "beside it. Ctrl-C or SIGTERM stops the recording.\n";
}

ParsedRecordCommand parseRecordCommand(const std::vector<std::string>& words) {
    RecordCommand command;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (word == "--help" || word == "-h")) {
            command.action = RecordCommand::Action::help;
        } else if (!optionsEnded && word == "--version") {
            command.action = RecordCommand::Action::version;
        } else if (!optionsEnded && word == "--no-speakers") {
            command.options.speakers = false;
        } else if (!optionsEnded && word == "--no-microphone") {
            command.options.microphone = false;
        } else if (!optionsEnded && (word == "--seconds" || word.starts_with("--seconds="))) {
            std::string value;
            if (word == "--seconds") {
                if (i + 1 == words.size()) return {std::nullopt, "--seconds needs a number"};
                value = words[++i];
            } else {
                value = word.substr(std::string("--seconds=").size());
            }
            const std::optional<std::int64_t> seconds = wholeSeconds(value);
            if (!seconds) {
                return {std::nullopt, "--seconds takes a whole number of seconds from 1 to " +
                                          std::to_string(maxRecordSeconds) + ", not \"" + value +
                                          "\""};
            }
            command.options.seconds = seconds;
        } else if (!optionsEnded && word.starts_with("-") && word != "-") {
            return {std::nullopt, "unknown option " + word};
        } else if (command.options.output) {
            return {std::nullopt, "one output file only (got \"" + *command.options.output +
                                      "\" and \"" + word + "\")"};
        } else if (word.empty() || word == "-") {
            return {std::nullopt,
                    "the output must be a file name (an MP4 file cannot go to a "
                    "pipe)"};
        } else {
            command.options.output = word;
        }
    }
    return {command, ""};
}

}  // namespace tovik::record
