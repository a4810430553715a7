#include "tools/record/status_text.h"

#include <cmath>
#include <cstdio>

#include "tools/record/level_meter.h"
#include "tools/record/speaker_timeline.h"

namespace tovik::record {

namespace {

std::string meterText(std::optional<double> levelDb) {
    if (!levelDb) return levelBar(std::nullopt) + "   -";
    char text[16];
    std::snprintf(text, sizeof text, "%4.0f dB", *levelDb);
    return levelBar(levelDb) + text;
}

std::string levelText(const StatusSnapshot& status) {
    return status.sound ? meterText(status.levelDb) : "no sound";
}

// "  mic [###.......] -40 dB", "  no mic", or nothing when the microphone is left out.
std::string microphoneText(const StatusSnapshot& status) {
    using Microphone = StatusSnapshot::Microphone;
    if (status.microphone == Microphone::off) return "";
    if (status.microphone == Microphone::gone) return "  no mic";
    return "  mic " + meterText(status.microphoneDb);
}

std::string microphoneProgress(const StatusSnapshot& status) {
    using Microphone = StatusSnapshot::Microphone;
    if (status.microphone == Microphone::off) return "";
    if (status.microphone == Microphone::gone) return ", mic none";
    return ", mic " + (status.microphoneDb ? std::to_string(std::lround(*status.microphoneDb)) + " dB"
                                           : std::string("-"));
}

std::string windowText(const StatusSnapshot& status) {
    if (!status.video) return "no video";
    if (status.paused) return "paused";
    return status.window.empty() ? "-" : status.window;
}

std::string speakingText(const StatusSnapshot& status) {
    return status.speaking.empty() ? "-" : joinNames(status.speaking);
}

// The longest prefix of text with at most columns UTF-8 characters.
std::string fitColumns(const std::string& text, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == columns) return text.substr(0, i);
        ++seen;
    }
    return text;
}

}  // namespace

std::string formatElapsed(std::int64_t ms) {
    if (ms < 0) ms = 0;
    const std::int64_t seconds = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string formatBytes(std::uint64_t bytes) {
    char text[32];
    const auto value = static_cast<double>(bytes);
    if (bytes < 1'000'000) {
        std::snprintf(text, sizeof text, "%.0f kB", std::ceil(value / 1e3));
    } else if (bytes < 1'000'000'000) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    }
    return text;
}

std::string liveStatusLine(const StatusSnapshot& status, std::size_t width) {
    const std::string line = "REC " + formatElapsed(status.elapsedMs) + "  " + levelText(status) +
                             microphoneText(status) + "  window: " + windowText(status) +
                             "  speaking: " + speakingText(status) + "  " +
                             formatBytes(status.bytesWritten);
    return fitColumns(line, width);
}

std::string progressLine(const StatusSnapshot& status) {
    return "recording " + formatElapsed(status.elapsedMs) + ": sound " +
           (status.sound && status.levelDb ? std::to_string(std::lround(*status.levelDb)) + " dB"
                                           : std::string(status.sound ? "-" : "none")) +
           microphoneProgress(status) + ", window " + windowText(status) + ", speaking " + speakingText(status) + ", " +
           formatBytes(status.bytesWritten) + " written";
}

}  // namespace tovik::record
