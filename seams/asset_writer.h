#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "seams/media_time.h"
#include "seams/screen_capture.h"

namespace tovik {

enum class AssetSegmentType : int { initialization = 1, separable = 2 };

struct AssetSegmentTrackReport {
    MediaTime earliestPresentationTimeStamp;
};

struct AssetSegmentReport {
    std::vector<AssetSegmentTrackReport> trackReports;
};

// Receives every segment the writer produces, on a thread of the writer's choosing.
class AssetWriterDelegate {
public:
    virtual ~AssetWriterDelegate() = default;
    virtual void didOutputSegmentData(std::span<const std::byte> data, AssetSegmentType type,
                                      const std::optional<AssetSegmentReport>& report) = 0;
};

enum class AssetWriterStatus : int { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

struct AssetWriterError {
    std::string description;
    std::optional<std::int64_t> underlyingCode;  // the underlying error's code, when there is one
};

// An H.264 encoder in fragmented MPEG-4 with no output file: an initialization segment,
// then media segments of about segmentIntervalSeconds, each through the delegate.
struct AssetWriterSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double segmentIntervalSeconds = 2.0;
    MediaTime initialSegmentStartTime = MediaTime::zero();
    bool expectsMediaDataInRealTime = true;
};

class AssetWriter {
public:
    virtual ~AssetWriter() = default;
    virtual bool startWriting() = 0;
    virtual void startSession(MediaTime sourceTime) = 0;
    // Of the one video input.
    virtual bool isReadyForMoreMediaData() = 0;
    virtual bool appendSampleBuffer(const SampleBuffer& buffer) = 0;
    virtual void markAsFinished() = 0;
    // Ends the session at endTime, on the clock of the appended pictures: the last picture
    // lasts until then. Called at most once, before finishWriting; without it the last
    // picture keeps an ordinary picture's duration.
    virtual void endSession(MediaTime endTime) = 0;
    // Returns once finishing completed; segments produced while finishing have reached
    // the delegate by then.
    virtual void finishWriting() = 0;
    virtual void cancelWriting() = 0;
    virtual AssetWriterStatus status() = 0;
    virtual std::optional<AssetWriterError> error() = 0;
};

}  // namespace tovik
