#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik::record {

// One person speaking without a break, as the speaker polls saw it.
struct SpeakerSpan {
    std::string name;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// The text shown while the same people speak: their names in the order they began.
struct Caption {
    std::string text;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

// What a poll (or the end) closed.
struct SpeakerChanges {
    std::vector<SpeakerSpan> ended;
    std::optional<Caption> caption;
};

// Turns the "speaking" lists of successive speaker polls into spans per person and into
// captions. A name speaks from the first poll that lists it to the first later poll that
// does not. Times are whatever the caller uses (the polls' "t"); a poll stamped before the
// one before it counts as taken at the same time.
class SpeakerTimeline {
  public:
    SpeakerChanges poll(std::int64_t timeMs, const std::vector<std::string>& speaking);

    // Closes whatever is open at endMs (not before the last poll).
    SpeakerChanges finish(std::int64_t endMs);

    // The open caption up to the last poll, continued from there: lets a long caption be
    // written out piece by piece. Empty when nobody speaks or the piece would be empty.
    std::optional<Caption> split();

    const std::vector<std::string>& speakingNow() const { return open_; }
    // Everyone who spoke, in the order they first did.
    const std::vector<std::string>& everSpoke() const { return everSpoke_; }

  private:
    std::string captionText() const;
    SpeakerChanges closeAll(std::int64_t timeMs);

    std::optional<std::int64_t> lastPollMs_;
    std::vector<std::string> open_;  // in the order they began
    std::vector<std::int64_t> openSince_;
    std::int64_t captionSince_ = 0;
    std::vector<std::string> everSpoke_;
};

// "Ana Lopez" or "Ana Lopez, Ben Ito".
std::string joinNames(const std::vector<std::string>& names);

}  // namespace tovik::record
