#include "backends/fake/window/fake_asset_writer.h"

#include <cstddef>
#include <span>
#include <utility>

namespace tovik::fake_window {
namespace {

std::string timeText(const MediaTime& time) {
    return std::to_string(time.value) + "/" + std::to_string(time.timescale);
}

}  // namespace

std::vector<std::string> FakeAssetWriterScript::calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
}

std::optional<AssetWriterSettings> FakeAssetWriterScript::settings() const {
    std::lock_guard guard(mutex_);
    return settings_;
}

int FakeAssetWriterScript::segmentsDelivered() const {
    std::lock_guard guard(mutex_);
    return segmentsDelivered_;
}

void FakeAssetWriterScript::record(std::string call) {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::move(call));
}

void FakeAssetWriterScript::setSettings(const AssetWriterSettings& settings) {
    std::lock_guard guard(mutex_);
    settings_ = settings;
}

void FakeAssetWriterScript::countSegment() {
    std::lock_guard guard(mutex_);
    ++segmentsDelivered_;
}

FakeAssetWriter::FakeAssetWriter(const AssetWriterSettings& settings, AssetWriterDelegate& delegate,
                                 FakeAssetWriterScript& script)
    : script_(script), delegate_(delegate) {
    script_.setSettings(settings);
}

bool FakeAssetWriter::startWriting() {
    script_.record("startWriting");
    std::lock_guard guard(mutex_);
    if (!script_.startWritingSucceeds) {
        status_ = AssetWriterStatus::failed;
        error_ = script_.startError;
        return false;
    }
    status_ = AssetWriterStatus::writing;
    return true;
}

void FakeAssetWriter::startSession(MediaTime sourceTime) {
    script_.record("startSession " + timeText(sourceTime));
}

bool FakeAssetWriter::isReadyForMoreMediaData() { return script_.ready.load(); }

bool FakeAssetWriter::appendSampleBuffer(const SampleBuffer& buffer) {
    script_.record("append " + timeText(buffer.presentationTime));
    std::lock_guard guard(mutex_);
    if (status_ != AssetWriterStatus::writing) return false;
    if (!initDelivered_) {
        initDelivered_ = true;
        deliverSegment("init", AssetSegmentType::initialization, std::nullopt);
    }
    pending_.push_back(buffer.presentationTime);
    if (int(pending_.size()) >= script_.picturesPerSegment) cutSegment();
    return true;
}

void FakeAssetWriter::markAsFinished() { script_.record("markAsFinished"); }

void FakeAssetWriter::endSession(MediaTime endTime) {
    script_.record("endSession " + timeText(endTime));
}

void FakeAssetWriter::finishWriting() {
    script_.record("finishWriting");
    {
        std::lock_guard guard(mutex_);
        if (!pending_.empty()) cutSegment();
        status_ = script_.finishedStatus;
        error_ = script_.finishedError;
    }
    delegateQueue_.sync([] {});  // every segment has reached the delegate on return
}

void FakeAssetWriter::cancelWriting() {
    script_.record("cancelWriting");
    std::lock_guard guard(mutex_);
    status_ = AssetWriterStatus::cancelled;
}

AssetWriterStatus FakeAssetWriter::status() {
    std::lock_guard guard(mutex_);
    return status_;
}

std::optional<AssetWriterError> FakeAssetWriter::error() {
    std::lock_guard guard(mutex_);
    return error_;
}

void FakeAssetWriter::cutSegment() {
    AssetSegmentReport report;
    report.trackReports.push_back(AssetSegmentTrackReport{pending_.front()});
    pending_.clear();
    deliverSegment("media " + std::to_string(mediaSegments_++), AssetSegmentType::separable,
                   report);
}

void FakeAssetWriter::deliverSegment(std::string payload, AssetSegmentType type,
                                     std::optional<AssetSegmentReport> report) {
    delegateQueue_.async([this, payload = std::move(payload), type, report = std::move(report)] {
        delegate_.didOutputSegmentData(std::as_bytes(std::span(payload.data(), payload.size())),
                                       type, report);
        script_.countSegment();
    });
}

}  // namespace tovik::fake_window
