#include "core/window/session_anchor.h"

#include <cmath>
#include <limits>

#include "core/window/media_time.h"

namespace tovik {

std::int64_t truncatedMilliseconds(double milliseconds) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(milliseconds)) return 0;
    if (milliseconds >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);  // the conversion truncates toward zero
}

std::int64_t SessionAnchor::nowMs() { return truncatedMilliseconds(clocks_.wallClockMsPrecise()); }

void SessionAnchor::anchor(const MediaTime& at) {
    std::lock_guard guard(lock_);
    if (startPTS_) return;
    startPTS_ = at;
    // The two clocks read together: the wall clock between two monotonic reads.
    const std::uint64_t before = clocks_.monotonicNanos();
    const double wallMs = clocks_.wallClockMsPrecise();
    const std::uint64_t after = clocks_.monotonicNanos();
    const double monotonicMs = (static_cast<double>(before) + static_cast<double>(after)) / 2e6;
    double ageMs = monotonicMs - seconds(at) * 1000.0;
    if (!(ageMs >= 0.0 && ageMs <= maxPictureAgeMs)) ageMs = 0.0;
    startWallClockMs_ = truncatedMilliseconds(wallMs - ageMs);
}

std::int64_t SessionAnchor::wallClockMs(const std::optional<MediaTime>& forTime) {
    std::lock_guard guard(lock_);
    if (!startPTS_) return nowMs();
    if (!forTime || !isNumeric(*forTime)) return startWallClockMs_;
    double distance = seconds(subtract(*forTime, *startPTS_));
    if (!std::isfinite(distance)) return startWallClockMs_;
    std::int64_t result = 0;
    if (__builtin_add_overflow(startWallClockMs_, truncatedMilliseconds(distance * 1000.0),
                               &result)) {
        // Far beyond any real capture time: saturate instead of wrapping.
        return distance < 0 ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

}  // namespace tovik
