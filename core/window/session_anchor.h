#pragma once
#include <cstdint>
#include <mutex>
#include <optional>

#include "seams/clocks.h"
#include "seams/media_time.h"

namespace tovik {

// Ties the capture clock to the wall clock at one point: the presentation time of the
// first accepted picture and the wall-clock time at which it was accepted. Set on the
// sample queue, read on the asset writer's delegate thread; every operation holds the
// lock for its whole run, clock read included.
class SessionAnchor {
  public:
    explicit SessionAnchor(Clocks& clocks) : clocks_(clocks) {}
    SessionAnchor(const SessionAnchor&) = delete;
    SessionAnchor& operator=(const SessionAnchor&) = delete;

    // Only the first call has an effect.
    void anchor(const MediaTime& at);

    // Milliseconds since the Unix epoch of a presentation time: the current time until
    // anchored; then the anchored wall-clock time plus the distance from the anchored
    // presentation time, truncated toward zero. Absent, non-numeric times and distances
    // without finite seconds give the anchored wall-clock time itself.
    std::int64_t wallClockMs(const std::optional<MediaTime>& forTime);

  private:
    std::int64_t nowMs();

    Clocks& clocks_;
    std::mutex lock_;
    std::optional<MediaTime> startPTS_;
    std::int64_t startWallClockMs_ = 0;
};

// A millisecond count truncated toward zero to 64 bits. Values beyond the 64-bit range,
// which no real clock produces, saturate; NaN gives 0.
std::int64_t truncatedMilliseconds(double milliseconds);

}  // namespace tovik
