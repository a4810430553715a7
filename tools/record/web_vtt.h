#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::record {

// The beginning of a WebVTT file, with a note that says what the cues are.
std::string webVttHeader();

// "01:02:03.456"; times before 0 are written as 0.
std::string webVttTime(std::int64_t ms);

// One cue: "start --> end", the text (made safe: no markup, no line breaks), a blank line.
std::string webVttCue(std::int64_t startMs, std::int64_t endMs, std::string_view text);

}  // namespace tovik::record
