#include "tools/record/echo/echo_canceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>

namespace tovik::record::echo {

struct EchoCanceller::Processing {
    std::unique_ptr<webrtc::AudioProcessing> module;
    webrtc::StreamConfig stream{48000, 1, false};
    std::array<float, blockSamples> reference{};
    std::array<float, blockSamples> scratch{};
};

EchoCanceller::EchoCanceller() : processing_(std::make_unique<Processing>()) {
    webrtc::Config config;
    // A filter of 128 ms rather than 48. The delay is the caller's: the canceller's own
    // delay estimation follows a change of the room's delay far more slowly.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(false));
    processing_->module.reset(webrtc::AudioProcessing::Create(config));
    webrtc::AudioProcessing& module = *processing_->module;
    module.high_pass_filter()->Enable(false);
    module.gain_control()->Enable(false);
    module.noise_suppression()->Enable(false);
    module.echo_cancellation()->enable_drift_compensation(false);
    module.echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kLowSuppression);
    module.echo_cancellation()->Enable(true);
    module.voice_detection()->set_likelihood(webrtc::VoiceDetection::kLowLikelihood);
    module.voice_detection()->Enable(true);
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::process(std::span<const float> reference, std::span<float> microphone,
                            int delayMs) {
    Processing& p = *processing_;
    std::copy_n(reference.begin(), blockSamples, p.reference.begin());
    const float* referenceChannels[] = {p.reference.data()};
    float* referenceOut[] = {p.scratch.data()};
    p.module->ProcessReverseStream(referenceChannels, p.stream, p.stream, referenceOut);
    p.module->set_stream_delay_ms(delayMs);
    float* microphoneChannels[] = {microphone.data()};
    p.module->ProcessStream(microphoneChannels, p.stream, p.stream, microphoneChannels);
    voice_ = p.module->voice_detection()->stream_has_voice();
}

}  // namespace tovik::record::echo
