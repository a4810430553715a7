#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/inspect/audio_frame_reader.h"

namespace tovik::inspect {

// Two consecutive frames whose capture times are not 20 ms apart (within the tolerance).
struct CaptureGap {
    std::uint64_t frame = 0;  // index of the later frame
    std::int64_t fromMs = 0;  // capture time of the earlier frame
    std::int64_t toMs = 0;    // capture time of the later frame
};

struct AudioSummary {
    std::uint64_t frames = 0;
    std::optional<std::int64_t> firstCaptureMs;
    std::optional<std::int64_t> lastCaptureMs;
    std::uint64_t gapCount = 0;
    std::optional<CaptureGap> largestGap;  // the step farthest from 20 ms
    std::vector<CaptureGap> firstGaps;     // the first few, for listing
    std::uint64_t backwardSteps = 0;       // capture time lower than the frame before
    float peak = 0.0f;                     // largest absolute finite sample
    double rms = 0.0;                      // over the finite samples
    std::uint64_t nonFiniteSamples = 0;    // NaN or infinite samples (left out of peak and RMS)

    double durationSeconds() const { return static_cast<double>(frames) * audioFrameMs / 1000.0; }
};

// Folds frames into the figures the audio report prints.
class AudioStats {
  public:
    static constexpr std::int64_t defaultGapToleranceMs = 5;
    static constexpr std::size_t listedGaps = 10;

    explicit AudioStats(std::int64_t gapToleranceMs = defaultGapToleranceMs)
        : gapToleranceMs_(gapToleranceMs) {}

    void add(const AudioFrame& frame);
    AudioSummary summary() const;

  private:
    std::int64_t gapToleranceMs_;
    AudioSummary summary_;
    double sumSquares_ = 0.0;
    std::uint64_t finiteSamples_ = 0;
};

}  // namespace tovik::inspect
