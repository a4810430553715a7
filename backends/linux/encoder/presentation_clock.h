#pragma once
#include <cstdint>
#include <optional>

#include "seams/media_time.h"

namespace tovik::encoder {

// True for a valid time that is neither infinite nor indefinite and has a positive
// timescale.
bool isMeasurable(const MediaTime& time);

// Whole milliseconds from start to time, rounded to the nearest millisecond. Absent when
// either time is not numeric, the epochs differ, or time lies before start.
std::optional<std::int64_t> millisecondsFrom(const MediaTime& start, const MediaTime& time);

}  // namespace tovik::encoder
