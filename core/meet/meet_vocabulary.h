#pragma once
#include <array>
#include <string_view>

// The words and class names of the Google Meet page that the Meet reader relies on, and
// the tests that recognise the user's own tile by them.
namespace tovik {

// DOM class on a tile's root element while the participant speaks.
inline constexpr std::string_view meetSpeakingClass = "kssMZb";

// Sentences whose presence in a tile's text marks the user's own tile.
inline constexpr std::array<std::string_view, 2> meetSelfSentences{
    "might see more of your background",
    "might still see your full video",
};

// Button labels whose presence in a tile marks the user's own tile.
inline constexpr std::array<std::string_view, 2> meetSelfButtonLabels{
    "Reframe",
    "Backgrounds and effects",
};

// The host under which the Meet web application is served.
inline constexpr std::string_view meetHostName = "meet.google.com";

// True when the text contains a self sentence (case-sensitive). False for text that is
// not UTF-8.
bool isMeetSelfSentence(std::string_view text);

// True for a self sentence, or for a label that, trimmed of white space and line breaks,
// is exactly a self button label (case-sensitive, whole text).
bool isMeetSelfControlLabel(std::string_view label);

}  // namespace tovik
