#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::record {

// The lines of OUTPUT.events.jsonl, each one compact JSON object ending in a line feed,
// with "ms" (Unix milliseconds) and "from" (the program it concerns):
//   {"ms":…,"from":"tovik-window-tap","line":{"event":"capturing","app":"Firefox"}}
//     a status or event line of a helper, as it was written, with its arrival time
//   {"ms":…,"from":"tovik-audio-tap","text":"…"}
//     a line that is not one JSON object (or was cut off), as text
//   {"ms":…,"from":"tovik-audio-tap","exit":0} or {…,"signal":9}
//     how a helper ended
//   {"ms":…,"from":"tovik-record","recording":"started","file":"meeting.mp4"}
//     the start of the recording (time 0 of the file) and, with "ended", its end

inline constexpr std::string_view journalSelf = "tovik-record";

std::string journalLine(std::int64_t arrivalMs, std::string_view helper, std::string_view line);

// A helper's exit: its status, or the signal that ended it.
std::string journalExit(std::int64_t ms, std::string_view helper, std::optional<int> status,
                        std::optional<int> signal);

std::string journalRecording(std::int64_t ms, std::string_view what, std::string_view file);

}  // namespace tovik::record
