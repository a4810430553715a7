#include "tools/record/level_meter.h"

#include <algorithm>
#include <cmath>

namespace tovik::record {

void LevelMeter::add(std::span<const float> samples) {
    any_ = true;
    for (const float sample : samples) {
        const float magnitude = std::fabs(sample);
        if (magnitude > peak_) peak_ = magnitude;  // NaN never compares greater
    }
}

std::optional<double> LevelMeter::takePeakDb() {
    if (!any_) return std::nullopt;
    const double peak = peak_;
    peak_ = 0.0f;
    any_ = false;
    if (peak <= 0.0) return floorDb;
    return std::max(floorDb, 20.0 * std::log10(peak));
}

std::string levelBar(std::optional<double> levelDb) {
    constexpr int steps = 10;
    int filled = 0;
    if (levelDb) filled = static_cast<int>(std::lround((*levelDb + 60.0) / 60.0 * steps));
    filled = std::clamp(filled, 0, steps);
    std::string bar(steps + 2, '.');
    bar.front() = '[';
    bar.back() = ']';
    std::fill_n(bar.begin() + 1, filled, '#');
    return bar;
}

}  // namespace tovik::record
