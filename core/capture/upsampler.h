#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovik {

// Output rate of every converter, in Hz, and samples per output frame.
constexpr double outputRate = 48000.0;
constexpr std::int64_t outputFrameSamples = 960;

// Accepted input rates, in Hz, both ends included.
constexpr double minimumInputRate = 4000.0;
constexpr double maximumInputRate = 768000.0;

// Converts mono 32-bit float samples at one input rate into whole 960-sample frames at
// 48 kHz by linear interpolation (upwards and, without filtering, downwards), keeping the
// unconsumed input between calls and reporting each frame's fractional input position.
// Positions are 64-bit floats; sample arithmetic is 32-bit.
class Upsampler {
public:
    // Absent unless minimumInputRate <= inputRate <= maximumInputRate (NaN is outside).
    // `maxBlockSamples` is the largest block the caller appends at once: the carried input
    // is reserved for it so that appending never allocates in steady state.
    static std::optional<Upsampler> create(double inputRate, std::int64_t maxBlockSamples = 0);

    // The input is already at 48 kHz: every frame is an exact copy of 960 input samples.
    bool isPassthrough() const { return step_ == 1.0; }

    // Appends `input`, then writes as many whole frames as the input allows and `into`
    // (and `frameStarts`, when given) can hold, from their index 0. frameStarts[k] gets
    // frame k's start position, counted in input samples since this converter's first.
    // Returns the number of frames written.
    std::int64_t append(std::span<const float> input, std::span<float> into,
                        std::span<double> frameStarts);
    std::int64_t append(std::span<const float> input, std::span<float> into);

    // Input samples still to append before the next whole frame can be written (at
    // least 1).
    std::int64_t inputNeededForNextFrame() const;

    double step() const { return step_; }
    double position() const { return position_; }
    std::int64_t consumedTotal() const { return consumedTotal_; }
    std::size_t carried() const { return carry_.size(); }

private:
    explicit Upsampler(double step) : step_(step) {}
    std::int64_t produce(std::span<const float> input, std::span<float> into,
                         std::span<double> frameStarts, bool withStarts);

    double step_;             // input samples advanced per output sample
    double position_ = 0.0;   // input position of the next frame, counted from carry_[0]
    std::vector<float> carry_;
    std::int64_t consumedTotal_ = 0;  // input samples dropped from the front of carry_
};

}  // namespace tovik
