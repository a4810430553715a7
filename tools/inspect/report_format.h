#pragma once
#include <cstdint>
#include <string>

namespace tovik::inspect {

// "1700000000000 (2023-11-14 22:13:20.000 UTC)"; only the number outside years 1 to 9999.
std::string formatWallClock(std::int64_t ms);

// "61.250 s (0:01:01.250)".
std::string formatSeconds(double seconds);

// A sample level with its decibels relative to full scale: "0.5 (-6.0 dBFS)".
std::string formatLevel(double level);

}  // namespace tovik::inspect
