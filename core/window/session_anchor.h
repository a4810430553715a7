#pragma once
#include <cstdint>
#include <mutex>
#include <optional>

#include "seams/clocks.h"
#include "seams/media_time.h"

namespace tovik {

// Ties the capture clock to the wall clock at one point: the presentation time of the
// first accepted picture and the wall-clock time of that same instant. Presentation times
// are on the clocks' monotonic clock; the picture was captured some time before the
// sample path accepted it (its age, which grows with the machine's load), so the anchor
// reads the monotonic and the wall clock together and takes the age off: every later time
// is the wall time of its capture instant. Set on the sample queue, read on the asset
// writer's delegate thread; every operation holds the lock for its whole run, clock reads
// included.
class SessionAnchor {
  public:
    explicit SessionAnchor(Clocks& clocks) : clocks_(clocks) {}
    SessionAnchor(const SessionAnchor&) = delete;
    SessionAnchor& operator=(const SessionAnchor&) = delete;

    // Only the first call has an effect. A picture that seems to come from the future, or
    // to be older than `maxPictureAgeMs` (a capture clock that is not the monotonic
    // clock), is taken as captured now.
    void anchor(const MediaTime& at);

    static constexpr double maxPictureAgeMs = 5000.0;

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
