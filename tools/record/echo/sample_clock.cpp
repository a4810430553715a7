#include "tools/record/echo/sample_clock.h"

namespace tovik::record::echo {

std::int64_t SampleClock::place(std::int64_t captureMs, std::int64_t frameSamples) {
    const std::int64_t stamped = captureMs * samplesPerMs;
    std::int64_t at = stamped;
    if (end_ && stamped - *end_ <= toleranceSamples && *end_ - stamped <= toleranceSamples)
        at = *end_;
    end_ = at + frameSamples;
    return at;
}

}  // namespace tovik::record::echo
