#include "backends/linux/encoder/ffmpeg_asset_writer.h"

#include <span>
#include <system_error>
#include <utility>

#include "backends/linux/encoder/ffmpeg_error.h"
#include "backends/linux/encoder/i420_converter.h"
#include "backends/linux/encoder/presentation_clock.h"

namespace tovik {

using encoder::EncodedSegment;
using encoder::I420Converter;
using encoder::isMeasurable;
using encoder::millisecondsFrom;
using encoder::SegmentEncoder;
using encoder::writerError;

FfmpegAssetWriter::FfmpegAssetWriter(const AssetWriterSettings& settings,
                                     AssetWriterDelegate& delegate, EncoderPaceSettings pace)
    : settings_(settings), delegate_(delegate), pace_(pace) {}

FfmpegAssetWriter::~FfmpegAssetWriter() {
    {
        std::lock_guard lock(mutex_);
        cancelRequested_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    stopWorker();
}

bool FfmpegAssetWriter::startWriting() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != AssetWriterStatus::unknown || startCalled_) {
            return false;
        }
        startCalled_ = true;
    }
    std::optional<AssetWriterError> failure;
    const MediaTime start = settings_.initialSegmentStartTime;
    if (!isMeasurable(start) || start.value != 0) {
        // The fragmented stream's timeline always begins at zero with its first picture.
        failure = writerError("only an initial segment start time of zero is supported");
    } else {
        encoder_ = std::make_unique<SegmentEncoder>(pace_);
        failure = encoder_->open(settings_);
    }
    std::lock_guard lock(mutex_);
    if (status_ != AssetWriterStatus::unknown) {  // cancelled meanwhile
        encoder_.reset();
        return false;
    }
    if (!failure) {
        try {
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error& problem) {
            failure =
                AssetWriterError{std::string("cannot start the encoding thread: ") + problem.what(),
                                 problem.code().value()};
        }
    }
    if (failure) {
        encoder_.reset();
        failLocked(*failure);
        return false;
    }
    status_ = AssetWriterStatus::writing;
    return true;
}

void FfmpegAssetWriter::startSession(MediaTime sourceTime) {
    std::lock_guard lock(mutex_);
    if (status_ == AssetWriterStatus::writing && !sessionStart_ && isMeasurable(sourceTime)) {
        sessionStart_ = sourceTime;
    }
}

bool FfmpegAssetWriter::isReadyForMoreMediaData() {
    std::lock_guard lock(mutex_);
    if (status_ != AssetWriterStatus::writing || inputFinished_) {
        return false;
    }
    if (pending_.size() >= kQueueCapacity) {
        ++turnedAway_;  // the caller drops this picture: the encoder is behind
        return false;
    }
    return true;
}

bool FfmpegAssetWriter::appendSampleBuffer(const SampleBuffer& buffer) {
    if (!buffer.valid || !buffer.pixels ||
        !I420Converter::fits(*buffer.pixels, settings_.width, settings_.height)) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (status_ != AssetWriterStatus::writing || inputFinished_ || !sessionStart_ ||
            pending_.size() >= kQueueCapacity) {
            return false;
        }
        const auto sinceStart = millisecondsFrom(*sessionStart_, buffer.presentationTime);
        if (!sinceStart) {
            return false;  // before the session's start, or not a usable time
        }
        const std::int64_t ptsMs = *sinceStart;
        if (lastPtsMs_ && ptsMs <= *lastPtsMs_) {
            return false;  // the encoder needs strictly increasing times
        }
        lastPtsMs_ = ptsMs;
        pending_.push_back(Picture{buffer.pixels, ptsMs, buffer.presentationTime});
    }
    wake_.notify_all();
    return true;
}

void FfmpegAssetWriter::markAsFinished() {
    std::lock_guard lock(mutex_);
    inputFinished_ = true;
}

void FfmpegAssetWriter::endSession(MediaTime endTime) {
    std::lock_guard lock(mutex_);
    if (status_ == AssetWriterStatus::writing && sessionStart_) {
        sessionEndMs_ = millisecondsFrom(*sessionStart_, endTime);
    }
}

void FfmpegAssetWriter::finishWriting() {
    {
        std::lock_guard lock(mutex_);
        if (status_ == AssetWriterStatus::unknown) {
            failLocked(writerError("finishWriting called before startWriting"));
        } else if (status_ == AssetWriterStatus::writing) {
            inputFinished_ = true;
            finishRequested_ = true;
        }
    }
    wake_.notify_all();
    stopWorker();
}

void FfmpegAssetWriter::cancelWriting() {
    {
        std::lock_guard lock(mutex_);
        if (status_ == AssetWriterStatus::unknown || status_ == AssetWriterStatus::writing) {
            status_ = AssetWriterStatus::cancelled;
        }
        cancelRequested_ = true;
        inputFinished_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    stopWorker();
}

AssetWriterStatus FfmpegAssetWriter::status() {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<AssetWriterError> FfmpegAssetWriter::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

void FfmpegAssetWriter::work() {
    for (;;) {
        Picture picture;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(
                lock, [this] { return cancelRequested_ || finishRequested_ || !pending_.empty(); });
            if (cancelRequested_) {
                break;
            }
            if (pending_.empty()) {
                // Finishing, and every queued picture is encoded.
                const std::optional<std::int64_t> endMs = sessionEndMs_;
                lock.unlock();
                const auto failure = encoder_->finish(endMs);
                deliver(encoder_->takeSegments());
                lock.lock();
                if (status_ == AssetWriterStatus::writing) {
                    if (failure) {
                        failLocked(*failure);
                    } else {
                        status_ = AssetWriterStatus::completed;
                    }
                }
                break;
            }
            picture = std::move(pending_.front());
            pending_.pop_front();
            encoder_->turnedAway(std::exchange(turnedAway_, 0));
        }
        const auto failure = encoder_->add(picture.pixels, picture.ptsMs, picture.time);
        picture.pixels.reset();
        if (!deliver(encoder_->takeSegments())) {
            break;
        }
        if (failure) {
            std::lock_guard lock(mutex_);
            if (status_ == AssetWriterStatus::writing) {
                failLocked(*failure);
            }
            break;
        }
    }
    // Ends the encoder's own threads before the worker is joined.
    encoder_.reset();
}

bool FfmpegAssetWriter::deliver(std::vector<EncodedSegment> segments) {
    for (EncodedSegment& segment : segments) {
        {
            std::lock_guard lock(mutex_);
            if (cancelRequested_) {
                return false;
            }
        }
        std::optional<AssetSegmentReport> report;
        if (segment.earliestPresentationTime) {
            report =
                AssetSegmentReport{{AssetSegmentTrackReport{*segment.earliestPresentationTime}}};
        }
        delegate_.didOutputSegmentData(std::as_bytes(std::span(segment.bytes)), segment.type,
                                       report);
    }
    return true;
}

void FfmpegAssetWriter::failLocked(AssetWriterError failure) {
    status_ = AssetWriterStatus::failed;
    error_ = std::move(failure);
    pending_.clear();
}

void FfmpegAssetWriter::stopWorker() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

}  // namespace tovik
