#include "tools/record/web_vtt.h"

#include <cstdio>

namespace tovik::record {

namespace {

// Cue text is markup: "<" and "&" start tags and entities, and a line break (or a blank
// line) would end the cue early.
std::string cueText(std::string_view text) {
    std::string safe;
    for (const char c : text) {
        switch (c) {
            case '&':
                safe += "&amp;";
                break;
            case '<':
                safe += "&lt;";
                break;
            case '>':
                safe += "&gt;";
                break;
            case '\n':
            case '\r':
                safe += ' ';
                break;
            default:
                safe += c;
        }
    }
    return safe;
}

}  // namespace

std::string webVttHeader() {
    return "WEBVTT\n\nNOTE Who spoke when, from the speaker polls of tovik-audio-tap; times "
           "from the start of the recording.\n\n";
}

std::string webVttTime(std::int64_t ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3'600'000), static_cast<long long>(ms / 60'000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

std::string webVttCue(std::int64_t startMs, std::int64_t endMs, std::string_view text) {
    return webVttTime(startMs) + " --> " + webVttTime(endMs) + "\n" + cueText(text) + "\n\n";
}

}  // namespace tovik::record
