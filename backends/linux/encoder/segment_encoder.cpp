#include "backends/linux/encoder/segment_encoder.h"

#include <algorithm>
#include <chrono>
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
    width_ = I420Converter::evenSize(settings.width);
    height_ = I420Converter::evenSize(settings.height);
    encoder_ = std::make_unique<H264Encoder>();
    if (auto failure = encoder_->open(width_, height_, tuningFor(pace_.effort()))) {
        return failure;
    }
    const auto sets = encoder_->parameterSets();
    parameterSets_.assign(sets.begin(), sets.end());
    return muxer_.open(encoder_->context());
}

std::optional<AssetWriterError> SegmentEncoder::add(
    const std::shared_ptr<const PixelBuffer>& pixels, std::int64_t ptsMs, const MediaTime& time) {
    if (!initializationHandedOut_) {
        ready_.push_back(EncodedSegment{muxer_.initializationSegment(),
                                        AssetSegmentType::initialization, std::nullopt});
        initializationHandedOut_ = true;
    }
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    Clock::duration reopening{};  // opening an encoder is not a picture's cost
    if (auto failure = converter_.convert(pixels)) {
        return failure;
    }
    // The first picture, and the first one due after a whole interval, start a segment;
    // so does a picture the pace wants another effort for at once. Two key frames in a
    // row would need different IDR ids, which a freshly opened encoder cannot promise, so
    // the settings change only after a segment of two pictures or more.
    bool startsSegment = !segmentStartMs_ || ptsMs - *segmentStartMs_ >= intervalMs_;
    if (const auto wanted = pace_.wanted();
        wanted && (startsSegment || wanted->now) && segmentPictures_ >= 2 &&
        !unusable_[static_cast<std::size_t>(wanted->effort)]) {
        const auto reopenBegun = Clock::now();
        bool changed = false;
        if (auto failure = changeEffort(wanted->effort, ptsMs, changed)) {
            converter_.release();
            return failure;
        }
        startsSegment = startsSegment || changed;
        reopening = Clock::now() - reopenBegun;
    }
    if (startsSegment) {
        segmentStartMs_ = ptsMs;
        segmentPictures_ = 0;
    }
    ++segmentPictures_;
    inFlight_.push_back(InFlight{ptsMs, time, startsSegment});
    auto failure = encoder_->encode(*converter_.frame(), ptsMs, startsSegment,
                                    [this](AVPacket& packet) { return mux(packet); });
    // The frame's reference to the picture goes now; libavcodec holds its own for as long
    // as it needs the picture.
    converter_.release();
    collectMedia();
    pace_.encoded(ptsMs, std::chrono::duration_cast<std::chrono::nanoseconds>(
                             Clock::now() - begun - reopening)
                             .count());
    return failure;
}

void SegmentEncoder::turnedAway(int count) { pace_.turnedAway(count); }

std::optional<AssetWriterError> SegmentEncoder::changeEffort(EncoderEffort effort,
                                                             std::int64_t ptsMs, bool& changed) {
    // Settings that cannot be opened (no memory, no thread), or whose parameter sets differ
    // from the initialization segment's, are never tried again; the running encoder goes on.
    auto next = std::make_unique<H264Encoder>();
    const auto openFailure = next->open(width_, height_, tuningFor(effort));
    const auto sets = next->parameterSets();
    if (openFailure ||
        !std::equal(sets.begin(), sets.end(), parameterSets_.begin(), parameterSets_.end())) {
        unusable_[static_cast<std::size_t>(effort)] = true;
        return std::nullopt;
    }
    if (auto failure = encoder_->flush([this](AVPacket& packet) { return mux(packet); })) {
        return failure;
    }
    encoder_ = std::move(next);
    pace_.applied(effort, ptsMs);
    changed = true;
    return std::nullopt;
}

std::optional<AssetWriterError> SegmentEncoder::finish(std::optional<std::int64_t> endMs) {
    auto failure = encoder_->flush([this](AVPacket& packet) { return mux(packet); });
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
