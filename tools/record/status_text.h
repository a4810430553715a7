#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik::record {

// What the status line shows at one moment of a recording.
struct StatusSnapshot {
    std::int64_t elapsedMs = 0;
    std::optional<double> levelDb;  // peak since the last line; empty without sound
    bool sound = true;              // false once the audio tap is gone (or never started)
    // The microphone: not asked for (nothing shown), recorded, or gone (none found, lost).
    enum class Microphone { off, on, gone };
    Microphone microphone = Microphone::off;
    std::optional<double> microphoneDb;  // its peak since the last line
    std::string window;             // the followed application, or empty when none yet
    bool paused = false;            // the window tap is paused (an excluded application)
    bool video = true;              // false once the window tap is gone
    std::vector<std::string> speaking;
    std::uint64_t bytesWritten = 0;
};

// "0:01:05".
std::string formatElapsed(std::int64_t ms);

// "812 kB", "12.3 MB", "1.24 GB" (decimal units, as file managers show them).
std::string formatBytes(std::uint64_t bytes);

// The live line on a terminal, at most width columns (counting UTF-8 characters).
std::string liveStatusLine(const StatusSnapshot& status, std::size_t width);

// A plain progress line for logs.
std::string progressLine(const StatusSnapshot& status);

}  // namespace tovik::record
