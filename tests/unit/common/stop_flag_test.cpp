#include "core/common/stop_flag.h"

#include <gtest/gtest.h>

#include <csignal>

// The flag is process-wide and never cleared, so this is the one test that raises it.
TEST(StopFlag, RaisedBySignalsAndNeverCleared) {
    tovik::installStopHandlers();
    EXPECT_EQ(tovik_should_stop(), 0);
    std::raise(SIGTERM);
    EXPECT_EQ(tovik_should_stop(), 1);
    std::raise(SIGINT);
    tovik_request_stop(0);
    EXPECT_EQ(tovik_should_stop(), 1);
}
