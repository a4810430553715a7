#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "seams/clocks.h"

namespace tovik {

// Clocks that stand still until a test moves them. A sleep advances the monotonic and
// the wall clock by its length, then runs `onSleep`, through which a test feeds audio or
// requests a stop at a chosen point of a run.
class FakeClocks : public Clocks {
public:
    std::atomic<double> wallMs{1'700'000'000'000.0};
    std::atomic<std::uint64_t> monoNanos{1'000'000'000};
    std::function<void()> onSleep;
    std::atomic<std::uint64_t> sleeps{0};
    std::atomic<std::uint64_t> sleptMicros{0};

    double wallClockMsPrecise() override { return wallMs.load(); }
    std::uint64_t monotonicNanos() override { return monoNanos.load(); }
    void sleepMicros(std::uint32_t micros) override;

    // Moves both clocks forward without a sleep.
    void advanceMicros(std::uint64_t micros);
};

}  // namespace tovik
