#pragma once
#include <cstdint>
#include <span>

namespace tovik::record {

// A short raised-cosine ramp over the first samples of sound that follows silence on a
// track. A recording that starts, or resumes after a gap, in the middle of a waveform would
// otherwise jump from zero to the waveform's value in one sample: a step, which the AAC
// encoder renders as a click that overshoots the sound's own peak.
class FadeIn {
  public:
    static constexpr std::int64_t lengthSamples = 96;  // 2 ms at 48 kHz

    // The next samples given to apply() begin a new ramp.
    void restart() { done_ = 0; }
    bool active() const { return done_ < lengthSamples; }
    // Scales the leading samples by the ramp, going on from where the last call left it;
    // samples past the ramp's end are left as they are.
    void apply(std::span<float> samples);

  private:
    std::int64_t done_ = lengthSamples;  // no ramp until restart()
};

}  // namespace tovik::record
