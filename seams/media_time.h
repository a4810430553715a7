#pragma once
#include <cstdint>

namespace tovik {

// A presentation time as value / timescale seconds, with validity flags, in the manner of
// the platform's media time. The arithmetic lives in core/window/media_time.h.
struct MediaTime {
    static constexpr std::uint32_t kValid = 1;
    static constexpr std::uint32_t kHasBeenRounded = 2;
    static constexpr std::uint32_t kPositiveInfinity = 4;
    static constexpr std::uint32_t kNegativeInfinity = 8;
    static constexpr std::uint32_t kIndefinite = 16;

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) {
        return MediaTime{value, timescale, kValid, 0};
    }
    static constexpr MediaTime zero() { return make(0, 1); }
};

}  // namespace tovik
