#include "backends/linux/encoder/presentation_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovik::encoder {
namespace {

TEST(PresentationClock, MillisecondsFromTheStart) {
    constexpr std::int64_t ns = 1'000'000'000;
    const MediaTime start = MediaTime::make(5 * ns, ns);
    const MediaTime indefinite{0, 0, MediaTime::kValid | MediaTime::kIndefinite, 0};
    const MediaTime infinite{0, 0, MediaTime::kValid | MediaTime::kPositiveInfinity, 0};
    const MediaTime invalid{5 * ns, ns, 0, 0};
    const MediaTime otherEpoch{5 * ns, ns, MediaTime::kValid, 2};
    const MediaTime rounded{5 * ns + 7'000'000, ns, MediaTime::kValid | MediaTime::kHasBeenRounded,
                            0};
    struct Case {
        const char* name;
        MediaTime start;
        MediaTime time;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"the start itself", start, start, 0},
        {"one picture at 30 per second", start, MediaTime::make(5 * ns + 33'333'333, ns), 33},
        {"rounds to the nearest", start, MediaTime::make(5 * ns + 99'999'999, ns), 100},
        {"half rounds up", start, MediaTime::make(5 * ns + 1'500'000, ns), 2},
        {"other timescale", start, MediaTime::make(153, 30), 100},
        {"other timescale, start in it", MediaTime::make(150, 30),
         MediaTime::make(5 * ns + 2'000'000, ns), 2},
        {"a rounded time still counts", start, rounded, 7},
        {"large values", MediaTime::make(std::numeric_limits<std::int64_t>::max() - 3 * ns, ns),
         MediaTime::make(std::numeric_limits<std::int64_t>::max(), ns), 3000},
        {"just before the start", start, MediaTime::make(5 * ns - 1, ns), std::nullopt},
        {"indefinite", start, indefinite, std::nullopt},
        {"infinite", start, infinite, std::nullopt},
        {"invalid", start, invalid, std::nullopt},
        {"invalid start", invalid, start, std::nullopt},
        {"zero timescale", start, MediaTime{5, 0, MediaTime::kValid, 0}, std::nullopt},
        {"other epoch", start, otherEpoch, std::nullopt},
        {"overflowing difference", MediaTime::make(std::numeric_limits<std::int64_t>::min(), ns),
         MediaTime::make(std::numeric_limits<std::int64_t>::max(), ns), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(millisecondsFrom(c.start, c.time), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tovik::encoder
