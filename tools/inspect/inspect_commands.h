#pragma once
#include <istream>
#include <ostream>
#include <string>

namespace tovik::inspect {

// Exit statuses of tovik-inspect.
inline constexpr int exitValid = 0;
inline constexpr int exitMalformed = 1;  // the input breaks its format
inline constexpr int exitFileError = 2;  // a file could not be read or written
inline constexpr int exitUsage = 64;

// Where a command reads and writes. name labels the input in messages.
struct CommandStreams {
    std::istream& in;
    const std::string& name;
    std::ostream& report;  // the summary
    std::ostream& errors;  // malformed input, file errors
};

// Decodes the audio tap's standard output into a WAV file and reports on it. Returns the
// exit status; on malformed input the WAV holds the whole frames before the fault.
int inspectAudio(CommandStreams streams, bool timestamps, std::ostream& wav);

// Joins the window tap's segment records into one MP4 file and reports on them. On
// malformed input the MP4 holds the records before the fault.
int inspectVideo(CommandStreams streams, std::ostream& mp4);

// Validates a standard-error log of either program and reports on it.
int inspectEvents(CommandStreams streams);

}  // namespace tovik::inspect
