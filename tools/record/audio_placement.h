#pragma once
#include <cstddef>
#include <cstdint>

namespace tovik::record {

// Where one frame of the audio tap goes on the recording's sample timeline.
struct FramePlacement {
    std::int64_t silenceBefore = 0;  // zero samples to place before the frame (a gap)
    std::size_t skip = 0;            // leading samples of the frame left out (they overlap)
    // The frame's first sample kept follows silence on the timeline (the start of the
    // recording, a gap, or the silence filled in after a tap ended).
    bool afterSilence = false;
};

struct PlacementCounts {
    std::int64_t gaps = 0;  // frames that came after a gap (not counting the first frame)
    std::int64_t silenceSamples = 0;
    std::int64_t overlaps = 0;  // frames that began before the end of what was placed
    std::int64_t droppedSamples = 0;
};

// Lines the audio tap's 48 kHz frames up on the wall clock by their capture times. Sample j
// of the timeline stands for the wall-clock instant origin + (lead + j) / 48 ms, so the
// recording's audio, read from its start, is lead samples (the encoder's priming) and then
// the timeline. A frame whose capture time lies further than the tolerance after the end of
// what is placed gets silence in front; one that lies further before it loses its leading
// samples. Within the tolerance frames are placed back to back, so the capture times'
// millisecond rounding and jitter never cut the sound, and the timeline never strays further
// than the tolerance from the capture times, however long the recording.
class AudioPlacement {
  public:
    static constexpr std::int64_t samplesPerMs = 48;
    static constexpr std::int64_t toleranceSamples = 5 * samplesPerMs;

    AudioPlacement(std::int64_t originMs, std::int64_t leadSamples)
        : originMs_(originMs), leadSamples_(leadSamples) {}

    FramePlacement place(std::int64_t captureMs, std::size_t frameSamples);

    // The silence that brings the timeline up to the wall-clock instant wallMs, now placed
    // (0 when the timeline reaches it already).
    std::int64_t fillTo(std::int64_t wallMs);

    std::int64_t placedSamples() const { return placed_; }
    // Wall-clock ms at which what is placed ends.
    double endMs() const;
    const PlacementCounts& counts() const { return counts_; }

  private:
    std::int64_t targetFor(std::int64_t wallMs) const;

    std::int64_t originMs_;
    std::int64_t leadSamples_;
    std::int64_t placed_ = 0;
    std::int64_t framesPlaced_ = 0;
    bool endsInSilence_ = true;  // the timeline starts with the encoder's priming
    PlacementCounts counts_;
};

}  // namespace tovik::record
