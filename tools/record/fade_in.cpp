#include "tools/record/fade_in.h"

#include <cmath>
#include <numbers>

namespace tovik::record {

void FadeIn::apply(std::span<float> samples) {
    for (float& sample : samples) {
        if (!active()) return;
        const double rise = std::sin(std::numbers::pi / 2 * static_cast<double>(done_) /
                                     static_cast<double>(lengthSamples));
        sample *= static_cast<float>(rise * rise);
        ++done_;
    }
}

}  // namespace tovik::record
