#include "backends/linux/x11/server_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tovik {
namespace {

TEST(ServerTime, EventStampsOnOurMonotonicClock) {
    constexpr std::uint64_t ms = 1'000'000;
    struct Case {
        const char* name;
        std::uint32_t serverMs;
        std::uint64_t nowNanos;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"3 ms ago: the middle of that millisecond", 5'000, 5'003 * ms + 200'000,
         5'000 * ms + 500'000},
        {"this millisecond, before its middle: now", 5'003, 5'003 * ms + 200'000,
         5'003 * ms + 200'000},
        {"this millisecond, past its middle", 5'003, 5'003 * ms + 700'000, 5'003 * ms + 500'000},
        {"across the 32-bit wrap", 0xFFFF'FFFEu, (std::uint64_t{1} << 32) * ms + 3 * ms,
         ((std::uint64_t{1} << 32) - 2) * ms + 500'000},
        {"from the future: another clock", 5'010, 5'003 * ms, 5'003 * ms},
        {"older than a second: another clock", 1'000, 5'003 * ms, 5'003 * ms},
        {"before our clock began", 4'000'000'000u, 5'003 * ms, 5'003 * ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serverTimeToMonotonicNanos(c.serverMs, c.nowNanos), c.expected);
    }
}

}  // namespace
}  // namespace tovik
