#include "backends/fake/audio/fake_clocks.h"

namespace tovik {

void FakeClocks::sleepMicros(std::uint32_t micros) {
    ++sleeps;
    sleptMicros += micros;
    advanceMicros(micros);
    if (onSleep) onSleep();
}

void FakeClocks::advanceMicros(std::uint64_t micros) {
    monoNanos += micros * 1000;
    wallMs = wallMs.load() + static_cast<double>(micros) / 1000.0;
}

}  // namespace tovik
