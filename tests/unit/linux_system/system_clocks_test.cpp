#include "backends/linux/system/system_clocks.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <cstring>

namespace tovik {
namespace {

TEST(SystemClocks, ReadTheWallClockAndAMonotonicClock) {
    SystemClocks clocks;
    const double system = std::chrono::duration<double, std::milli>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    EXPECT_NEAR(clocks.wallClockMsPrecise(), system, 1000.0);
    const auto a = clocks.monotonicNanos();
    const auto b = clocks.monotonicNanos();
    EXPECT_LE(a, b);
}

TEST(SystemClocks, SleepIsNotCutShortBySignals) {
    // A signal handler installed without SA_RESTART interrupts nanosleep every 2 ms.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = [](int) {};
    struct sigaction previous;
    sigaction(SIGALRM, &action, &previous);
    itimerval every2ms{{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &every2ms, nullptr);

    SystemClocks clocks;
    const auto before = clocks.monotonicNanos();
    clocks.sleepMicros(30'000);
    const auto slept = clocks.monotonicNanos() - before;

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(slept, 30'000'000u);
}

}  // namespace
}  // namespace tovik
