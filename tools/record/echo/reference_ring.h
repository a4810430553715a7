#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovik::record::echo {

// The recent past of the reference signal (what the loudspeakers played) on the sample line
// of the capture clock, so that the stretch heard with any microphone block can be read by
// position. Samples never written, overwritten by newer ones or older than the ring read as
// silence.
class ReferenceRing {
  public:
    explicit ReferenceRing(std::size_t capacity);

    void write(std::int64_t position, std::span<const float> samples);
    // Fills out with the samples at [position, position + out.size()).
    void read(std::int64_t position, std::span<float> out) const;

    // One past the newest sample written; empty before the first write.
    std::optional<std::int64_t> end() const { return end_; }

  private:
    std::vector<float> samples_;
    std::optional<std::int64_t> end_;
    std::int64_t begin_ = 0;  // the oldest position the ring still holds
};

}  // namespace tovik::record::echo
