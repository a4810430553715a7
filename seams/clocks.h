#pragma once
#include <cstdint>

namespace tovik {

// The clocks the core reads, and its one way to wait. Tests use a fake that advances
// time on sleep, so runs with long pacing finish at once.
class Clocks {
public:
    virtual ~Clocks() = default;
    // Milliseconds since the Unix epoch, with fractions.
    virtual double wallClockMsPrecise() = 0;
    // A monotonic clock in nanoseconds (any fixed origin).
    virtual std::uint64_t monotonicNanos() = 0;
    virtual void sleepMicros(std::uint32_t micros) = 0;
};

}  // namespace tovik
