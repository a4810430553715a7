#include "backends/fake/window/fake_clocks.h"

namespace tovik::fake_window {

double FakeClocks::wallClockMsPrecise() {
    std::lock_guard guard(mutex_);
    return wallClockMs_;
}

std::uint64_t FakeClocks::monotonicNanos() {
    std::lock_guard guard(mutex_);
    return monotonicNanos_;
}

void FakeClocks::sleepMicros(std::uint32_t micros) {
    int sleeps = 0;
    {
        std::lock_guard guard(mutex_);
        wallClockMs_ += micros / 1000.0;
        monotonicNanos_ += std::uint64_t(micros) * 1000;
        sleeps = ++sleeps_;
    }
    if (onSleep) onSleep(sleeps);
}

void FakeClocks::setWallClockMs(double wallClockMs) {
    std::lock_guard guard(mutex_);
    wallClockMs_ = wallClockMs;
}

void FakeClocks::setMonotonicNanos(std::uint64_t monotonicNanos) {
    std::lock_guard guard(mutex_);
    monotonicNanos_ = monotonicNanos;
}

int FakeClocks::sleeps() const {
    std::lock_guard guard(mutex_);
    return sleeps_;
}

}  // namespace tovik::fake_window
