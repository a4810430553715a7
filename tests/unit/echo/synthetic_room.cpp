#include "tests/unit/echo/synthetic_room.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tovik::record::echo::testing {

namespace {

constexpr double rate = 48000.0;

// A two-pole resonator: the gain of a formant at frequency hz for a harmonic at f.
double formantGain(double f, double hz, double bandwidth) {
    const double d = (f - hz) / bandwidth;
    return 1.0 / (1.0 + d * d);
}

}  // namespace

std::vector<float> speech(const Talker& talker, std::size_t samples) {
    std::vector<float> out(samples, 0.0f);
    std::mt19937 random(talker.seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::size_t at = 0;
    double phase = 0.0;
    while (at < samples) {
        // A syllable of 120-320 ms, then a pause of 30-200 ms (now and then 400 ms).
        const auto voiced = static_cast<std::size_t>((0.12 + 0.2 * uniform(random)) * rate);
        const double pause = uniform(random) < 0.15 ? 0.4 : 0.03 + 0.17 * uniform(random);
        const double f1 = 300.0 + 500.0 * uniform(random);
        const double f2 = 900.0 + 1500.0 * uniform(random);
        const double startPitch = talker.pitchHz * (0.85 + 0.3 * uniform(random));
        const double endPitch = talker.pitchHz * (0.85 + 0.3 * uniform(random));
        const int harmonics = static_cast<int>(6000.0 / talker.pitchHz);
        std::vector<double> amplitude(static_cast<std::size_t>(harmonics));
        double total = 0.0;
        for (int h = 1; h <= harmonics; ++h) {
            const double f = startPitch * h;
            const double a = (formantGain(f, f1, 120.0) + 0.6 * formantGain(f, f2, 200.0)) / h +
                             0.002;
            amplitude[static_cast<std::size_t>(h - 1)] = a;
            total += a * a / 2.0;
        }
        const double scale = talker.level / std::sqrt(total);
        for (std::size_t i = 0; i < voiced && at + i < samples; ++i) {
            const double progress = static_cast<double>(i) / static_cast<double>(voiced);
            const double pitch = startPitch + (endPitch - startPitch) * progress;
            phase += 2.0 * std::numbers::pi * pitch / rate;
            // Rise and fall of 20 ms at each end of the syllable.
            const double edge = std::min({1.0, i / (0.02 * rate), (voiced - i) / (0.02 * rate)});
            double value = 0.0;
            for (int h = 1; h <= harmonics; ++h)
                value += amplitude[static_cast<std::size_t>(h - 1)] * std::sin(phase * h);
            out[at + i] = static_cast<float>(value * scale * edge);
        }
        at += voiced + static_cast<std::size_t>(pause * rate);
    }
    return out;
}

std::vector<float> noise(double rms, std::size_t samples, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<float> out(samples);
    for (float& value : out) value = static_cast<float>(normal(random));
    return out;
}

namespace {

// The room's impulse response: a direct path at the delay, then a decaying tail.
std::vector<double> impulseResponse(const Room& room) {
    const auto delay = static_cast<std::size_t>(std::lround(room.delayMs * rate / 1000.0));
    const auto tail = static_cast<std::size_t>(std::lround(room.tailMs * rate / 1000.0));
    std::vector<double> response(delay + tail + 1, 0.0);
    const double gain = std::pow(10.0, room.gainDb / 20.0);
    response[delay] = gain;
    std::mt19937 random(room.seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    // Reflections every 8th sample keep the convolution cheap for long test signals.
    for (std::size_t i = 8; i <= tail; i += 8) {
        // -60 dB at the end of the tail, starting 12 dB below the direct path.
        const double decay = std::pow(10.0, (-12.0 - 48.0 * i / static_cast<double>(tail)) / 20.0);
        response[delay + i] = gain * decay * normal(random) * 0.5;
    }
    return response;
}

std::vector<float> convolve(const std::vector<float>& far, const std::vector<double>& response) {
    std::vector<float> out(far.size(), 0.0f);
    std::vector<std::pair<std::size_t, double>> taps;
    for (std::size_t i = 0; i < response.size(); ++i)
        if (response[i] != 0.0) taps.emplace_back(i, response[i]);
    for (std::size_t n = 0; n < far.size(); ++n) {
        double sum = 0.0;
        for (const auto& [lag, weight] : taps)
            if (lag <= n) sum += weight * far[n - lag];
        out[n] = static_cast<float>(sum);
    }
    return out;
}

}  // namespace

std::vector<float> echoOf(const std::vector<float>& far, const Room& room) {
    std::vector<float> echo = convolve(far, impulseResponse(room));
    const std::vector<float> hiss =
        noise(std::pow(10.0, room.noiseDb / 20.0), far.size(), room.seed + 1);
    return mix(echo, hiss);
}

std::vector<float> echoOfChangingRoom(const std::vector<float>& far, const Room& before,
                                      const Room& after, std::size_t atSample) {
    std::vector<float> first = echoOf(far, before);
    const std::vector<float> second = echoOf(far, after);
    std::copy(second.begin() + static_cast<std::ptrdiff_t>(std::min(atSample, second.size())),
              second.end(), first.begin() + static_cast<std::ptrdiff_t>(std::min(atSample, first.size())));
    return first;
}

void silence(std::vector<float>& signal, std::size_t begin, std::size_t end) {
    std::fill(signal.begin() + static_cast<std::ptrdiff_t>(std::min(begin, signal.size())),
              signal.begin() + static_cast<std::ptrdiff_t>(std::min(end, signal.size())), 0.0f);
}

std::vector<float> mix(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out(std::max(a.size(), b.size()), 0.0f);
    for (std::size_t i = 0; i < a.size(); ++i) out[i] += a[i];
    for (std::size_t i = 0; i < b.size(); ++i) out[i] += b[i];
    return out;
}

double energyDb(const std::vector<float>& signal, std::size_t begin, std::size_t end) {
    end = std::min(end, signal.size());
    if (begin >= end) return -200.0;
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(signal[i]) * signal[i];
    const double mean = sum / static_cast<double>(end - begin);
    return mean > 0.0 ? 10.0 * std::log10(mean) : -200.0;
}

}  // namespace tovik::record::echo::testing
