#include "tools/record/output_paths.h"

#include <cstdio>

namespace tovik::record {

std::string defaultMovieName(const LocalDateTime& when) {
    char name[64];
    std::snprintf(name, sizeof name, "meeting-%04d-%02d-%02d_%02d-%02d-%02d.mp4", when.year,
                  when.month, when.day, when.hour, when.minute, when.second);
    return name;
}

OutputPaths outputPathsFor(const std::string& movie) {
    return {movie, movie + ".speakers.vtt", movie + ".events.jsonl"};
}

}  // namespace tovik::record
