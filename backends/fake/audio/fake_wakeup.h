#pragma once
#include <atomic>
#include <cstdint>

#include "backends/fake/audio/fake_clocks.h"
#include "seams/wakeup.h"

namespace tovik {

// A Wakeup over fake clocks: a wait that finds a raise returns at once without time
// passing; otherwise it sleeps on the clocks in steps of `stepMicros` (each runs their
// onSleep, through which a test feeds audio or raises) until a raise or the deadline.
class FakeWakeup : public Wakeup {
public:
    explicit FakeWakeup(FakeClocks& clocks) : clocks_(clocks) {}

    std::atomic<std::uint64_t> raises{0};
    std::atomic<std::uint64_t> waits{0};
    std::atomic<std::uint64_t> wokenByRaise{0};

    void raise() override {
        ++raises;
        pending_ = true;
    }
    void wait(std::uint32_t micros) override {
        ++waits;
        if (pending_.exchange(false)) {
            ++wokenByRaise;
            return;
        }
        // The deadline is on the clocks, so a test that moves them meanwhile cuts it short.
        const std::uint64_t deadline = clocks_.monoNanos.load() + std::uint64_t{micros} * 1000;
        while (clocks_.monoNanos.load() < deadline) {
            const std::uint64_t left = (deadline - clocks_.monoNanos.load() + 999) / 1000;
            clocks_.sleepMicros(static_cast<std::uint32_t>(left < stepMicros ? left : stepMicros));
            if (pending_.exchange(false)) {
                ++wokenByRaise;
                return;
            }
        }
    }

    static constexpr std::uint32_t stepMicros = 5000;

private:
    FakeClocks& clocks_;
    std::atomic<bool> pending_{false};
};

}  // namespace tovik
