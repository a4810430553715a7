#include "backends/linux/system/event_fd_wakeup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(EventFdWakeup, RaisesBeforeTheWaitAreKeptAndCoalesce) {
    EventFdWakeup wakeup;
    wakeup.raise();
    wakeup.raise();
    auto start = Clock::now();
    wakeup.wait(10'000'000);  // returns at once: raised
    EXPECT_LT(secondsSince(start), 5.0);
    // Both raises were taken by that one wait: the next one runs to its deadline.
    start = Clock::now();
    wakeup.wait(50'000);
    EXPECT_GE(secondsSince(start), 0.045);
}

TEST(EventFdWakeup, ARaiseFromAnotherThreadEndsTheWait) {
    EventFdWakeup wakeup;
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wakeup.raise();
    });
    const auto start = Clock::now();
    wakeup.wait(10'000'000);
    EXPECT_LT(secondsSince(start), 5.0);
    raiser.join();
}

TEST(EventFdWakeup, ASignalWithoutARaiseDoesNotEndTheWait) {
    EventFdWakeup wakeup;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);
    const pthread_t waiter = pthread_self();
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pthread_kill(waiter, SIGUSR1);
    });
    const auto start = Clock::now();
    wakeup.wait(100'000);
    EXPECT_GE(secondsSince(start), 0.095);
    signaller.join();
    sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace tovik
