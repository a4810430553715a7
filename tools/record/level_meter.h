#pragma once
#include <optional>
#include <span>
#include <string>

namespace tovik::record {

// The loudest sample since the meter was last read, for the live status line.
class LevelMeter {
  public:
    void add(std::span<const float> samples);

    // The peak since the last call in dBFS (down to floorDb), then starts over; empty when
    // no samples came in between.
    std::optional<double> takePeakDb();

    static constexpr double floorDb = -90.0;

  private:
    float peak_ = 0.0f;
    bool any_ = false;
};

// A ten-step bar for a level from -60 dBFS (empty) to 0 dBFS (full): "[######....]".
std::string levelBar(std::optional<double> levelDb);

}  // namespace tovik::record
