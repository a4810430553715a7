#include "core/capture/io_block.h"

#include <cstdint>

#include "core/capture/audio_constants.h"
#include "core/capture/capture_time.h"

namespace tovik {

IOBlock::IOBlock(FrameBuffer& frameBuffer, AudioHardware& hardware, Clocks& clocks,
                 bool timestampsEnabled)
    : frameBuffer_(frameBuffer),
      hardware_(hardware),
      clocks_(clocks),
      timestampsEnabled_(timestampsEnabled),
      downmixScratch_(static_cast<std::size_t>(maxCallbackFrames), 0.0f) {}

AudioDeviceIOBlock IOBlock::block() {
    return [this](const AudioBufferList& input, const AudioTimeStamp& inputTime) {
        (*this)(input, inputTime);
    };
}

void IOBlock::operator()(const AudioBufferList& input, const AudioTimeStamp& inputTime) {
    if (input.numberBuffers == 0 || input.buffers == nullptr) return;
    const AudioBuffer& buffer = input.buffers[0];  // further buffers are ignored
    if (buffer.data == nullptr) return;
    const std::optional<double> time =
        timestampsEnabled_ ? captureTimeMs(inputTime, hardware_, clocks_) : std::nullopt;
    const auto* samples = static_cast<const float*>(buffer.data);
    const std::int64_t n = buffer.dataByteSize / 4;
    const std::int64_t channels = buffer.numberChannels;
    if (channels <= 1) {
        frameBuffer_.append(samples, n, time);
        return;
    }
    const std::int64_t frames = n / channels;
    if (frames > static_cast<std::int64_t>(downmixScratch_.size())) return;  // dropped whole
    float* mono = downmixScratch_.data();
    const auto divisor = static_cast<float>(channels);
    if (channels == 2) {
        // The common stereo case, kept in a form the compiler vectorises; same arithmetic.
        for (std::int64_t i = 0; i < frames; ++i) {
            mono[i] = (0.0f + samples[2 * i] + samples[2 * i + 1]) / divisor;
        }
    } else {
        for (std::int64_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            const float* frame = samples + i * channels;
            for (std::int64_t c = 0; c < channels; ++c) sum += frame[c];
            mono[i] = sum / divisor;
        }
    }
    frameBuffer_.append(mono, frames, time);
}

}  // namespace tovik
