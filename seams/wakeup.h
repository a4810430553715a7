#pragma once
#include <cstdint>

namespace tovik {

// How the main loop sleeps until there is work: a real-time thread (a whole frame has
// reached the ring), the sound backend (the device changed or was lost) or a signal
// handler (a stop request) raises it; the main thread waits on it with a deadline.
class Wakeup {
public:
    virtual ~Wakeup() = default;
    // Takes no lock, allocates nothing and may be called from a signal handler. Raises
    // that come before the next wait are kept and coalesce into one.
    virtual void raise() = 0;
    // Returns once raised (and takes the raise) or after `micros`, whichever comes first.
    virtual void wait(std::uint32_t micros) = 0;
};

}  // namespace tovik
