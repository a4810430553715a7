#pragma once
#include <cstdint>

#include "seams/media_time.h"

namespace tovik {

// Arithmetic on presentation times with the platform media time's rules.

// The largest timescale a result is given; finer common timescales are rounded to it.
inline constexpr std::int32_t kMaxMediaTimescale = 1'000'000'000;

constexpr MediaTime invalidMediaTime() { return MediaTime{}; }
constexpr MediaTime positiveInfinityMediaTime() {
    return MediaTime{0, 0, MediaTime::kValid | MediaTime::kPositiveInfinity, 0};
}
constexpr MediaTime negativeInfinityMediaTime() {
    return MediaTime{0, 0, MediaTime::kValid | MediaTime::kNegativeInfinity, 0};
}
constexpr MediaTime indefiniteMediaTime() {
    return MediaTime{0, 0, MediaTime::kValid | MediaTime::kIndefinite, 0};
}

// Valid, and neither infinite nor indefinite.
bool isNumeric(const MediaTime& time);

// a − b. Equal timescales subtract exactly. Different timescales meet at their least
// common multiple, or at kMaxMediaTimescale when that is larger (rounded half away from
// zero). A value that does not fit 64 bits halves the timescale until it does; at
// timescale 1 it becomes an infinity of its sign. Any rounding sets kHasBeenRounded, as
// does a rounded operand. Non-numeric operands: invalid gives invalid; one infinite
// operand gives the infinity of the difference's sign; +inf − +inf and −inf − −inf give
// invalid; otherwise indefinite gives indefinite. Different non-zero epochs give invalid;
// equal epochs give epoch 0 (a duration), and a duration keeps the other operand's epoch.
// A numeric operand with a timescale below 1 has no meaning and gives invalid.
MediaTime subtract(const MediaTime& a, const MediaTime& b);

// The time in seconds: value / timescale for numeric times, ±infinity for infinite
// ones, NaN for invalid or indefinite ones (and for a numeric time of timescale below 1).
double seconds(const MediaTime& time);

}  // namespace tovik
