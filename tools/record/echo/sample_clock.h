#pragma once
#include <cstdint>
#include <optional>

namespace tovik::record::echo {

inline constexpr std::int64_t samplesPerMs = 48;

// Places timed frames of one stream on a 48 kHz sample line whose sample n stands for the
// instant n / 48 ms on the capture clock. Frames whose capture time is within the tolerance
// of the end of the previous one follow it back to back (millisecond rounding and jitter
// never cut the stream); otherwise a frame goes where its capture time says.
class SampleClock {
  public:
    static constexpr std::int64_t toleranceSamples = 5 * samplesPerMs;

    // The position of a frame of the given capture time; the next frame follows it.
    std::int64_t place(std::int64_t captureMs, std::int64_t frameSamples);

    // Where the last placed frame ends; empty before the first frame.
    std::optional<std::int64_t> end() const { return end_; }

  private:
    std::optional<std::int64_t> end_;
};

}  // namespace tovik::record::echo
