#pragma once
#include <cstdint>
#include <optional>

namespace tovik::record {

// The user began (speaking) or stopped speaking at atMs.
struct VoiceChange {
    bool speaking = false;
    std::int64_t atMs = 0;
};

// Turns the microphone's voiced frames (20 ms each, in order of their capture times) into
// stretches of speaking. Speaking begins with the first of two voiced frames within
// onsetMs (a single click or knock is no speech) and ends where the last voiced frame
// ended once hangoverMs have passed without another (the pauses between words and
// syllables do not end it).
class VoiceActivity {
  public:
    static constexpr std::int64_t frameMs = 20;
    static constexpr std::int64_t onsetMs = 100;
    static constexpr std::int64_t hangoverMs = 600;

    std::optional<VoiceChange> add(std::int64_t captureMs, bool voiced);
    // Ends a stretch still open at the last voiced frame's end.
    std::optional<VoiceChange> finish();

    bool speaking() const { return speaking_; }

  private:
    bool speaking_ = false;
    std::optional<std::int64_t> candidateMs_;  // a voiced frame not yet followed by another
    std::int64_t lastVoicedEndMs_ = 0;
};

}  // namespace tovik::record
