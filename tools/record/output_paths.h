#pragma once
#include <string>

namespace tovik::record {

// A local date and time, as the program's clock gives it.
struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The three files of one recording.
struct OutputPaths {
    std::string movie;     // OUTPUT
    std::string speakers;  // OUTPUT.speakers.vtt
    std::string events;    // OUTPUT.events.jsonl
};

// "meeting-2024-06-01_14-05-09.mp4": sorts by time and holds no character that a file
// system or a shell treats specially.
std::string defaultMovieName(const LocalDateTime& when);

OutputPaths outputPathsFor(const std::string& movie);

}  // namespace tovik::record
