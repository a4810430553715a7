#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/serial_queue.h"
#include "seams/asset_writer.h"

namespace tovik::fake_window {

// How fake writers behave, and what they were asked to do: shared between a test and
// the writers it lets the flow make, and outliving them.
class FakeAssetWriterScript {
  public:
    bool startWritingSucceeds = true;
    std::optional<AssetWriterError> startError;
    // One media segment per this many appended pictures; the rest when finishing.
    int picturesPerSegment = 2;
    AssetWriterStatus finishedStatus = AssetWriterStatus::completed;
    std::optional<AssetWriterError> finishedError;
    // Readiness of the video input; may change while the flow runs.
    std::atomic<bool> ready{true};

    // Every call, in order: "startWriting", "startSession <value>/<timescale>",
    // "append <value>/<timescale>", "endSession <value>/<timescale>", "markAsFinished",
    // "finishWriting", "cancelWriting".
    std::vector<std::string> calls() const;
    std::optional<AssetWriterSettings> settings() const;
    int segmentsDelivered() const;

    // Used by the writers.
    void record(std::string call);
    void setSettings(const AssetWriterSettings& settings);
    void countSegment();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::optional<AssetWriterSettings> settings_;
    int segmentsDelivered_ = 0;
};

// An encoder that makes no pictures: the initialization segment comes with the first
// appended picture, a media segment after every picturesPerSegment pictures (its report
// carries the earliest presentation time), and the rest while finishing. Segments reach
// the delegate on the writer's own thread, like a real encoder's.
class FakeAssetWriter final : public AssetWriter {
  public:
    FakeAssetWriter(const AssetWriterSettings& settings, AssetWriterDelegate& delegate,
                    FakeAssetWriterScript& script);

    bool startWriting() override;
    void startSession(MediaTime sourceTime) override;
    bool isReadyForMoreMediaData() override;
    bool appendSampleBuffer(const SampleBuffer& buffer) override;
    void markAsFinished() override;
    void endSession(MediaTime endTime) override;
    void finishWriting() override;
    void cancelWriting() override;
    AssetWriterStatus status() override;
    std::optional<AssetWriterError> error() override;

  private:
    void deliverSegment(std::string payload, AssetSegmentType type,
                        std::optional<AssetSegmentReport> report);
    void cutSegment();  // under mutex_

    FakeAssetWriterScript& script_;
    AssetWriterDelegate& delegate_;
    std::mutex mutex_;
    AssetWriterStatus status_ = AssetWriterStatus::unknown;
    std::optional<AssetWriterError> error_;
    bool initDelivered_ = false;
    std::vector<MediaTime> pending_;
    int mediaSegments_ = 0;
    SerialQueue delegateQueue_{"fake.asset-writer.delegate"};  // last: drained first
};

}  // namespace tovik::fake_window
