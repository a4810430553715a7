#include "core/capture/frame_output.h"

#include <cmath>
#include <cstring>
#include <span>
#include <utility>

namespace tovik {

FrameOutput::FrameOutput(FrameBuffer& frameBuffer, ByteSink& standardOutput, Clocks& clocks,
                         bool timestampsEnabled, Upsampler upsampler, double activeInputRate)
    : frameBuffer_(frameBuffer),
      standardOutput_(standardOutput),
      clocks_(clocks),
      timestampsEnabled_(timestampsEnabled),
      upsampler_(std::move(upsampler)),
      activeInputRate_(activeInputRate),
      rawScratch_(static_cast<std::size_t>(ringCapacitySamples), 0.0f),
      anchorScratch_(static_cast<std::size_t>(anchorCapacity)) {
    resizeFrameScratch(activeInputRate_);
}

std::int64_t FrameOutput::drainConvertWrite() {
    const DrainResult drained = frameBuffer_.drainAvailable(rawScratch_, anchorScratch_);
    if (timestampsEnabled_) {
        captureTimeline_.addBlock(
            drained.firstIndex, drained.samples, fedTotal_, activeInputRate_,
            std::span(anchorScratch_).first(static_cast<std::size_t>(drained.anchors)));
    }
    if (drained.samples <= 0) return 0;
    fedTotal_ += drained.samples;
    const std::int64_t frames = upsampler_.append(
        std::span(rawScratch_).first(static_cast<std::size_t>(drained.samples)), frameScratch_,
        frameStarts_);
    if (frames > 0) writeFrames(frames);
    return drained.samples;
}

void FrameOutput::writeFrames(std::int64_t frames) {
    for (std::int64_t i = 0; i < frames && !outputClosed_; ++i) {
        const float* samples = frameScratch_.data() + i * frameSamples;
        std::span<const std::byte> bytes;
        if (timestampsEnabled_) {
            const double fedPosition = static_cast<double>(upsamplerBase_) +
                                       frameStarts_[static_cast<std::size_t>(i)];
            const std::int64_t ms = captureTimeline_.frameTimeMs(
                fedPosition, activeInputRate_, clocks_.wallClockMsPrecise());
            const auto bits = static_cast<std::uint64_t>(ms);
            for (std::size_t b = 0; b < captureTimeBytes; ++b) {
                record_[b] = static_cast<std::byte>(bits >> (8 * (captureTimeBytes - 1 - b)));
            }
            std::memcpy(record_.data() + captureTimeBytes, samples, frameBytes);
            bytes = std::span(record_);
        } else {
            bytes = std::as_bytes(std::span(samples, static_cast<std::size_t>(frameSamples)));
        }
        // A failed write loses that record only; a closed reader ends the output.
        if (standardOutput_.write(bytes) == WriteResult::closed) outputClosed_ = true;
    }
}

void FrameOutput::resizeFrameScratch(double inputRate) {
    const auto length = static_cast<std::int64_t>(std::ceil(
                            static_cast<double>(ringCapacitySamples) * outputRate / inputRate)) +
                        outputFrameSamples;
    frameScratch_.assign(static_cast<std::size_t>(length), 0.0f);
    frameStarts_.assign(static_cast<std::size_t>(length / outputFrameSamples), 0.0);
}

void FrameOutput::adoptConverter(Upsampler next, double inputRate) {
    upsampler_ = std::move(next);
    upsamplerBase_ = fedTotal_;
    activeInputRate_ = inputRate;
    resizeFrameScratch(inputRate);
}

}  // namespace tovik
