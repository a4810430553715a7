#include "tools/inspect/audio_stats.h"

#include <cmath>

#include "tools/inspect/time_math.h"

namespace tovik::inspect {

namespace {

// Distance of a step from the nominal 20 ms.
std::uint64_t deviationFromFrameMs(std::int64_t fromMs, std::int64_t toMs) {
    return deviationFrom(audioFrameMs, toMs, fromMs);
}

}  // namespace

void AudioStats::add(const AudioFrame& frame) {
    if (frame.captureMs) {
        const std::int64_t now = *frame.captureMs;
        if (summary_.lastCaptureMs) {
            const std::int64_t before = *summary_.lastCaptureMs;
            if (now < before) ++summary_.backwardSteps;
            const std::uint64_t deviation = deviationFromFrameMs(before, now);
            if (deviation > static_cast<std::uint64_t>(gapToleranceMs_)) {
                const CaptureGap gap{summary_.frames, before, now};
                ++summary_.gapCount;
                if (summary_.firstGaps.size() < listedGaps) summary_.firstGaps.push_back(gap);
                if (!summary_.largestGap ||
                    deviation > deviationFromFrameMs(summary_.largestGap->fromMs,
                                                     summary_.largestGap->toMs)) {
                    summary_.largestGap = gap;
                }
            }
        } else {
            summary_.firstCaptureMs = now;
        }
        summary_.lastCaptureMs = now;
    }
    for (float sample : frame.samples) {
        if (!std::isfinite(sample)) {
            ++summary_.nonFiniteSamples;
            continue;
        }
        const float magnitude = std::fabs(sample);
        if (magnitude > summary_.peak) summary_.peak = magnitude;
        sumSquares_ += static_cast<double>(sample) * sample;
        ++finiteSamples_;
    }
    ++summary_.frames;
}

AudioSummary AudioStats::summary() const {
    AudioSummary result = summary_;
    result.rms =
        finiteSamples_ == 0 ? 0.0 : std::sqrt(sumSquares_ / static_cast<double>(finiteSamples_));
    return result;
}

}  // namespace tovik::inspect
