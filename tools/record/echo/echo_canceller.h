#pragma once
#include <cstddef>
#include <memory>
#include <span>

namespace tovik::record::echo {

// WebRTC's audio processing (libwebrtc-audio-processing) set up as an echo canceller for
// 48 kHz mono in 10 ms blocks: the adaptive filter with its extended length (128 ms, so a
// room's delay and its changes within that are followed by the filter itself), placed
// where the caller says the echo begins; the residual echo suppressed at the low level
// (the near voice is kept best in double talk); voice activity judged on what is left. No
// gain control, no noise suppression, no high-pass filter: the microphone's own sound is
// left as it is.
class EchoCanceller {
  public:
    static constexpr std::size_t blockSamples = 480;
    // The cleaned samples come out this much later than the microphone's went in (the band
    // filters and the canceller's own buffering): 8 ms.
    static constexpr std::size_t outputLagSamples = 384;

    EchoCanceller();
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // One block: reference is what played at the instant microphone was captured; the
    // microphone block is replaced by its cleaned form. Both blockSamples long. The echo is
    // looked for from delayMs after the reference on (it must not be later than the echo's
    // true delay; up to about 80 ms earlier is fine).
    void process(std::span<const float> reference, std::span<float> microphone, int delayMs);

    // Whether the last cleaned block holds a voice.
    bool voice() const { return voice_; }

  private:
    struct Processing;
    std::unique_ptr<Processing> processing_;
    bool voice_ = false;
};

}  // namespace tovik::record::echo
