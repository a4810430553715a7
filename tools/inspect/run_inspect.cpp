#include "tools/inspect/run_inspect.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "tools/inspect/inspect_commands.h"

namespace tovik::inspect {

namespace {

constexpr const char* usageText =
    "usage: tovik-inspect audio [--timestamps] <in> <out.wav>\n"
    "       tovik-inspect video <in> <out.mp4>\n"
    "       tovik-inspect events <stderr-log>\n"
    "An input of - is standard input. Exit status: 0 valid, 1 malformed input,\n"
    "2 a file could not be read or written, 64 usage error.\n";

constexpr std::size_t fileBufferBytes = 1 << 20;

int usageError(std::ostream& err, const std::string& reason) {
    err << "tovik-inspect: " << reason << "\n" << usageText;
    return exitUsage;
}

std::string systemReason() { return errno != 0 ? std::strerror(errno) : "unknown error"; }

// A file stream with a large buffer; the buffer must outlive the stream.
template <typename Stream>
struct BufferedFile {
    std::vector<char> buffer = std::vector<char>(fileBufferBytes);
    Stream stream;

    bool open(const std::string& path, std::ios::openmode mode) {
        stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        errno = 0;
        stream.open(path, mode);
        return stream.is_open();
    }
};

struct Command {
    std::string name;
    bool timestamps = false;
    std::vector<std::string> paths;
};

// The command and its words, or the reason they are not a valid command line.
std::variant<Command, std::string> parseCommand(const std::vector<std::string>& words) {
    if (words.empty()) return std::string("no command given");
    Command command{words[0], false, {}};
    if (command.name != "audio" && command.name != "video" && command.name != "events") {
        return "unknown command \"" + command.name + "\"";
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (command.name == "audio" && word == "--timestamps") {
            command.timestamps = true;
        } else if (word.size() > 1 && word[0] == '-') {
            return "unknown option \"" + word + "\" for " + command.name;
        } else {
            command.paths.push_back(word);
        }
    }
    const std::size_t wanted = command.name == "events" ? 1 : 2;
    if (command.paths.size() != wanted) {
        return command.name + " takes " + (wanted == 1 ? "one path" : "two paths") + ", got " +
               std::to_string(command.paths.size());
    }
    return command;
}

}  // namespace

int runInspect(const std::vector<std::string>& words, std::istream& standardInput,
               std::ostream& standardOutput, std::ostream& standardError) {
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
        standardOutput << usageText;
        return exitValid;
    }
    auto parsed = parseCommand(words);
    if (auto* reason = std::get_if<std::string>(&parsed)) return usageError(standardError, *reason);
    const Command& command = std::get<Command>(parsed);
    const std::string& inputPath = command.paths[0];

    std::istream* in = &standardInput;
    auto inputFile = std::make_unique<BufferedFile<std::ifstream>>();
    if (inputPath != "-") {
        if (!inputFile->open(inputPath, std::ios::in | std::ios::binary)) {
            standardError << "tovik-inspect: cannot open " << inputPath << ": " << systemReason()
                          << "\n";
            return exitFileError;
        }
        in = &inputFile->stream;
    }
    const std::string name = inputPath == "-" ? "standard input" : inputPath;
    CommandStreams streams{*in, name, standardOutput, standardError};
    if (command.name == "events") return inspectEvents(streams);

    const std::string& outputPath = command.paths[1];
    if (outputPath == "-") return usageError(standardError, "the output must be a file");
    std::error_code ignored;
    if (outputPath == inputPath || std::filesystem::equivalent(inputPath, outputPath, ignored)) {
        return usageError(standardError, "the output would overwrite the input");
    }
    auto outputFile = std::make_unique<BufferedFile<std::ofstream>>();
    if (!outputFile->open(outputPath, std::ios::out | std::ios::binary | std::ios::trunc)) {
        standardError << "tovik-inspect: cannot create " << outputPath << ": " << systemReason()
                      << "\n";
        return exitFileError;
    }
    const int status = command.name == "audio"
                           ? inspectAudio(streams, command.timestamps, outputFile->stream)
                           : inspectVideo(streams, outputFile->stream);
    outputFile->stream.close();
    if (outputFile->stream.fail() && status != exitFileError) {
        standardError << "tovik-inspect: writing " << outputPath << " failed\n";
        return exitFileError;
    }
    return status;
}

}  // namespace tovik::inspect
