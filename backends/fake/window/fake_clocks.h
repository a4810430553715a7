#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

#include "seams/clocks.h"

namespace tovik::fake_window {

// Clocks whose sleep advances both clocks at once and then runs a hook, so a test can
// change the world between two polls and finish long runs instantly.
class FakeClocks final : public Clocks {
  public:
    explicit FakeClocks(double startWallClockMs = 1'700'000'000'000.0)
        : wallClockMs_(startWallClockMs) {}

    double wallClockMsPrecise() override;
    std::uint64_t monotonicNanos() override;
    // Advances time, then runs onSleep with the number of sleeps so far (1 for the first).
    void sleepMicros(std::uint32_t micros) override;

    void setWallClockMs(double wallClockMs);
    void setMonotonicNanos(std::uint64_t monotonicNanos);
    int sleeps() const;

    std::function<void(int sleeps)> onSleep;

  private:
    mutable std::mutex mutex_;
    double wallClockMs_;
    std::uint64_t monotonicNanos_ = 1'000'000'000;
    int sleeps_ = 0;
};

}  // namespace tovik::fake_window
