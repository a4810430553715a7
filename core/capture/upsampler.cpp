#include "core/capture/upsampler.h"

#include <algorithm>
#include <cmath>

namespace tovik {

std::optional<Upsampler> Upsampler::create(double inputRate, std::int64_t maxBlockSamples) {
    if (!(inputRate >= minimumInputRate && inputRate <= maximumInputRate)) return std::nullopt;
    Upsampler upsampler(inputRate / outputRate);
    // Less than one frame's input stays behind after a call, so a block on top of that
    // never outgrows this.
    const auto frameInput =
        static_cast<std::int64_t>(std::ceil(static_cast<double>(outputFrameSamples) *
                                            upsampler.step_)) + 2;
    upsampler.carry_.reserve(static_cast<std::size_t>(frameInput + std::max<std::int64_t>(
                                                                       maxBlockSamples, 0)));
    return upsampler;
}

std::int64_t Upsampler::append(std::span<const float> input, std::span<float> into,
                               std::span<double> frameStarts) {
    return produce(input, into, frameStarts, true);
}

std::int64_t Upsampler::append(std::span<const float> input, std::span<float> into) {
    return produce(input, into, {}, false);
}

std::int64_t Upsampler::inputNeededForNextFrame() const {
    // As in produce(): the frame's last output sample and its right-hand neighbour.
    const double last = static_cast<double>(outputFrameSamples - 1) * step_ + position_;
    const auto needed = static_cast<std::int64_t>(std::ceil(last)) + 1 -
                        static_cast<std::int64_t>(carry_.size());
    return std::max<std::int64_t>(needed, 1);
}

std::int64_t Upsampler::produce(std::span<const float> input, std::span<float> into,
                                std::span<double> frameStarts, bool withStarts) {
    carry_.insert(carry_.end(), input.begin(), input.end());
    const auto held = static_cast<double>(carry_.size());
    auto bound = static_cast<std::int64_t>(into.size()) / outputFrameSamples;
    if (withStarts) bound = std::min(bound, static_cast<std::int64_t>(frameStarts.size()));

    const float* carry = carry_.data();
    float* out = into.data();
    std::int64_t frames = 0;
    while (frames < bound) {
        // The frame's last output sample, and its right-hand neighbour, must be present.
        const double last = static_cast<double>(outputFrameSamples - 1) * step_ + position_;
        if (std::ceil(last) >= held) break;
        if (withStarts) {
            frameStarts[static_cast<std::size_t>(frames)] =
                static_cast<double>(consumedTotal_) + position_;
        }
        for (std::int64_t k = 0; k < outputFrameSamples; ++k) {
            const double x = static_cast<double>(k) * step_ + position_;
            // x is never negative, so truncation is the floor.
            const auto i = static_cast<std::int64_t>(x);
            const auto frac = static_cast<float>(x - static_cast<double>(i));
            float s = carry[i];
            if (frac != 0.0f) s = s + (carry[i + 1] - s) * frac;
            *out++ = s;
        }
        position_ += static_cast<double>(outputFrameSamples) * step_;
        ++frames;
    }

    // Drop the consumed input; an advance beyond what is held stays in position_.
    const double whole = std::floor(position_);
    if (whole >= 1.0) {
        const auto d =
            std::min(static_cast<std::int64_t>(whole), static_cast<std::int64_t>(carry_.size()));
        carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(d));
        position_ -= static_cast<double>(d);
        consumedTotal_ += d;
    }
    return frames;
}

}  // namespace tovik
