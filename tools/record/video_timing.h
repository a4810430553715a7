#pragma once
#include <cstdint>
#include <optional>

namespace tovik::record {

// Places the window tap's pictures on the recording's time line (milliseconds from its
// start). A media segment record carries the wall-clock time of its first picture; the
// other pictures of the segment follow at their distance in presentation time. Pictures
// come out in order, each at least 1 ms after the one before, and never before the start.
class VideoTiming {
  public:
    explicit VideoTiming(std::int64_t originMs) : originMs_(originMs) {}

    // A media segment whose earliest picture, at firstPtsMs on the stream's own clock, was
    // shown at the wall-clock instant wallMs.
    void beginSegment(std::int64_t wallMs, double firstPtsMs);

    // The time of a picture of the current segment.
    std::int64_t place(double ptsMs);

    std::optional<std::int64_t> lastPlaced() const { return last_; }
    // Pictures moved later than their stamps to keep the order.
    std::int64_t reordered() const { return reordered_; }

  private:
    std::int64_t originMs_;
    double offsetMs_ = 0.0;  // wall clock minus presentation time, in the current segment
    std::optional<std::int64_t> last_;
    std::int64_t reordered_ = 0;
};

// The end of a recording on its time line: the moment the recording was stopped, or later
// when a track already reaches further. Empty when nothing is known.
std::optional<std::int64_t> recordingEnd(std::optional<std::int64_t> stopMs,
                                         std::optional<double> audioEndMs,
                                         std::optional<double> videoEndMs);

}  // namespace tovik::record
