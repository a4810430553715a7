#pragma once
#include <cstdint>
#include <optional>

namespace tovik {

// Whether a rate-limited search may run now: always when none ran before; otherwise when
// at least intervalMs have passed since lastMs, or when the clock went back or the
// difference does not fit in 64 bits.
bool searchDue(std::optional<int64_t> lastMs, int64_t nowMs, int64_t intervalMs);

// The pause after a poll that took elapsedS of an interval of intervalS seconds: the rest
// of the interval, between 0 (a poll that overran, or an elapsed time that is not a
// number) and one whole interval (an elapsed time below zero).
double pauseAfterPoll(double intervalS, double elapsedS);

}  // namespace tovik
