#include "core/common/stop_flag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "seams/wakeup.h"

namespace {
struct CountingWakeup : tovik::Wakeup {
    std::atomic<int> raised{0};
    void raise() override { ++raised; }
    void wait(std::uint32_t) override {}
};
}  // namespace

// The flag is process-wide and never cleared, so this is the one test that raises it.
TEST(StopFlag, RaisedBySignalsAndNeverClearedEachRequestRaisesTheWakeup) {
    CountingWakeup wakeup;
    tovik::installStopHandlers();
    tovik::setStopWakeup(&wakeup);
    EXPECT_EQ(tovik_should_stop(), 0);
    std::raise(SIGTERM);
    EXPECT_EQ(tovik_should_stop(), 1);
    EXPECT_EQ(wakeup.raised, 1);
    std::raise(SIGINT);
    tovik_request_stop(0);
    EXPECT_EQ(tovik_should_stop(), 1);
    EXPECT_EQ(wakeup.raised, 3);
    tovik::setStopWakeup(nullptr);
    tovik_request_stop(0);
    EXPECT_EQ(wakeup.raised, 3);
}
