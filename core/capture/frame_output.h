#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/capture/audio_constants.h"
#include "core/capture/capture_anchor.h"
#include "core/capture/capture_timeline.h"
#include "core/capture/frame_buffer.h"
#include "core/capture/upsampler.h"
#include "seams/byte_sink.h"
#include "seams/clocks.h"

namespace tovik {

// The main thread's side of the pipeline: drains the ring, times the samples, converts
// them to 48 kHz and writes every whole 20 ms frame to standard output, one write call
// per record (3840 sample bytes, preceded with timestamps by the 8-byte big-endian
// capture time in milliseconds since the Unix epoch).
class FrameOutput {
public:
    FrameOutput(FrameBuffer& frameBuffer, ByteSink& standardOutput, Clocks& clocks,
                bool timestampsEnabled, Upsampler upsampler, double activeInputRate);
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // Drains the whole ring, converts and writes. Returns the samples drained.
    std::int64_t drainConvertWrite();

    // Writes the first `frames` frames of the converter output.
    void writeFrames(std::int64_t frames);

    // Sizes the converter output for a full ring's worth of input at `inputRate`, plus
    // one frame.
    void resizeFrameScratch(double inputRate);

    // Switches to the converter of a new input rate: input the old one held short of a
    // whole frame is discarded; fed positions run on across the change.
    void adoptConverter(Upsampler next, double inputRate);

    // Input samples the ring must still deliver before the next frame can be written.
    std::int64_t inputNeededForNextFrame() const { return upsampler_.inputNeededForNextFrame(); }

    double activeInputRate() const { return activeInputRate_; }
    // The reader of standard output went away: nothing more is written.
    bool outputClosed() const { return outputClosed_; }
    std::size_t frameScratchSize() const { return frameScratch_.size(); }
    std::size_t frameStartsSize() const { return frameStarts_.size(); }

private:
    FrameBuffer& frameBuffer_;
    ByteSink& standardOutput_;
    Clocks& clocks_;
    const bool timestampsEnabled_;
    Upsampler upsampler_;
    double activeInputRate_;
    std::vector<float> rawScratch_;
    std::vector<CaptureAnchor> anchorScratch_;
    std::vector<float> frameScratch_;
    std::vector<double> frameStarts_;
    CaptureTimeline captureTimeline_;
    std::int64_t fedTotal_ = 0;       // fed index of the next drained sample
    std::int64_t upsamplerBase_ = 0;  // fedTotal_ when the current converter was created
    bool outputClosed_ = false;
    std::array<std::byte, captureTimeBytes + frameBytes> record_{};
};

}  // namespace tovik
