#include "backends/linux/encoder/segment_encoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "backends/linux/encoder/ffmpeg_error.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace tovik::encoder {

std::optional<AssetWriterError> SegmentEncoder::open(const AssetWriterSettings& settings) {
    if (!std::isfinite(settings.segmentIntervalSeconds) || settings.segmentIntervalSeconds <= 0) {
        return writerError("segment interval must be a positive number of seconds");
    }
    intervalMs_ = std::max<std::int64_t>(1, std::llround(settings.segmentIntervalSeconds * 1000));
    if (auto failure = converter_.open(settings.width, settings.height)) {
        return failure;
    }
    if (auto failure = encoder_.open(I420Converter::evenSize(settings.width),
                                     I420Converter::evenSize(settings.height))) {
        return failure;
    }
    return muxer_.open(encoder_.context());
}

std::optional<AssetWriterError> SegmentEncoder::add(
    const std::shared_ptr<const PixelBuffer>& pixels, std::int64_t ptsMs, const MediaTime& time) {
    if (!initializationHandedOut_) {
        ready_.push_back(EncodedSegment{muxer_.initializationSegment(),
                                        AssetSegmentType::initialization, std::nullopt});
        initializationHandedOut_ = true;
    }
    if (auto failure = converter_.convert(pixels)) {
        return failure;
    }
    // The first picture, and the first one due after a whole interval, start a segment.
    const bool startsSegment = !segmentStartMs_ || ptsMs - *segmentStartMs_ >= intervalMs_;
    if (startsSegment) {
        segmentStartMs_ = ptsMs;
    }
    inFlight_.push_back(InFlight{ptsMs, time, startsSegment});
    auto failure = encoder_.encode(*converter_.frame(), ptsMs, startsSegment,
                                   [this](AVPacket& packet) { return mux(packet); });
    // The frame's reference to the picture goes now; libavcodec holds its own for as long
    // as it needs the picture.
    converter_.release();
    collectMedia();
    return failure;
}

std::optional<AssetWriterError> SegmentEncoder::finish(std::optional<std::int64_t> endMs) {
    auto failure = encoder_.flush([this](AVPacket& packet) { return mux(packet); });
    if (!failure && initializationHandedOut_) {
        failure = muxer_.finish(endMs);
    }
    collectMedia();
    return failure;
}

std::vector<EncodedSegment> SegmentEncoder::takeSegments() { return std::exchange(ready_, {}); }

std::optional<AssetWriterError> SegmentEncoder::mux(AVPacket& packet) {
    // Packets leave the encoder in the order the pictures went in.
    while (!inFlight_.empty() && inFlight_.front().ptsMs < packet.pts) {
        inFlight_.pop_front();
    }
    if (inFlight_.empty() || inFlight_.front().ptsMs != packet.pts) {
        return writerError("encoder returned a picture that was never sent");
    }
    const InFlight picture = inFlight_.front();
    inFlight_.pop_front();
    return muxer_.write(packet, picture.time, picture.startsSegment);
}

void SegmentEncoder::collectMedia() {
    for (MuxedSegment& segment : muxer_.takeSegments()) {
        ready_.push_back(EncodedSegment{std::move(segment.bytes), AssetSegmentType::separable,
                                        segment.earliestPresentationTime});
    }
}

}  // namespace tovik::encoder
