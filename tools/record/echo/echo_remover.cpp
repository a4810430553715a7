#include "tools/record/echo/echo_remover.h"

#include <algorithm>
#include <cmath>

namespace tovik::record::echo {

namespace {

constexpr std::size_t block = EchoCanceller::blockSamples;
// The reference kept for lining up: far more than the microphone ever waits.
constexpr std::size_t ringSamples = 1 << 17;  // 2.7 s
// A voice is louder than this (what is left of an echo, room noise are not).
constexpr double voiceFloorDb = -50.0;
// The canceller is handed the reference this far ahead of the microphone, so that even an
// echo of a few milliseconds is late enough for it (it looks for an echo from some ms
// after the reference on, never before).
constexpr std::int64_t leadMs = 60;
// Where the canceller looks for the echo: from the delay it is told on, through its
// filter's 128 ms. It is told a new delay only when the echo found lies outside
// [told + minAheadMs, told + maxAheadMs] (the delay is known to 10 ms; the rest of the
// filter is for the room's reverberation), and then this much before the echo. Each new
// delay costs the canceller what it had learnt: in the lab room a move of 20 ms, with the
// echo well inside both before and after, left it 20 dB short for seconds.
constexpr int minAheadMs = 10;
constexpr int maxAheadMs = 90;
constexpr int delayMarginMs = 60;

double levelDb(std::span<const float> samples) {
    double sum = 0.0;
    for (const float value : samples) sum += static_cast<double>(value) * value;
    const double mean = sum / static_cast<double>(samples.size());
    return mean > 1e-12 ? 10.0 * std::log10(mean) : -120.0;
}

}  // namespace

EchoRemover::EchoRemover() : reference_(ringSamples) {}

void EchoRemover::addReference(std::int64_t captureMs, std::span<const float> samples) {
    const std::int64_t position =
        referenceClock_.place(captureMs, static_cast<std::int64_t>(samples.size()));
    reference_.write(position, samples);
    cleanReady(false);
}

void EchoRemover::referenceEnded() {
    referenceEnded_ = true;
    cleanReady(false);
}

void EchoRemover::addMicrophone(std::int64_t captureMs, std::span<const float> samples) {
    Waiting waiting;
    waiting.position = microphoneClock_.place(captureMs, frameSamples);
    waiting.frame.captureMs = captureMs;
    std::copy_n(samples.begin(), std::min(samples.size(), frameSamples),
                waiting.frame.samples.begin());
    waiting_.push_back(waiting);
    cleanReady(false);
}

void EchoRemover::take(std::vector<CleanedFrame>& out) {
    out.insert(out.end(), cleaned_.begin(), cleaned_.end());
    cleaned_.clear();
}

void EchoRemover::finish(std::vector<CleanedFrame>& out) {
    cleanReady(true);
    take(out);
}

void EchoRemover::cleanReady(bool all) {
    const std::int64_t microphoneEnd = microphoneClock_.end().value_or(0);
    while (!waiting_.empty()) {
        Waiting& next = waiting_.front();
        const std::int64_t end = next.position + static_cast<std::int64_t>(frameSamples);
        const bool referenceThere =
            reference_.end() && *reference_.end() >= end + leadMs * samplesPerMs;
        const bool waitedEnough = microphoneEnd - end >= waitMs * samplesPerMs;
        if (!(all || referenceEnded_ || referenceThere || waitedEnough)) break;
        clean(next);
        cleaned_.push_back(next.frame);
        waiting_.pop_front();
    }
}

void EchoRemover::clean(Waiting& waiting) {
    std::array<float, block> reference{};
    std::array<float, block> cleaned{};
    bool voice = false;
    for (std::size_t offset = 0; offset < frameSamples; offset += block) {
        const std::span<float> microphone(waiting.frame.samples.data() + offset, block);
        reference_.read(waiting.position + static_cast<std::int64_t>(offset) + leadMs * samplesPerMs,
                        reference);
        std::copy(microphone.begin(), microphone.end(), cleaned.begin());
        if (presence_.lagBlocks()) {
            const int echoMs = static_cast<int>(*presence_.lagBlocks()) * 10;
            if (echoMs - delayMs_ < minAheadMs || echoMs - delayMs_ > maxAheadMs)
                delayMs_ = std::max(echoMs - delayMarginMs, 0);
        }
        canceller_.process(reference, cleaned, delayMs_);
        presence_.add(reference, microphone, cleaned);
        const float target = presence_.present() ? 1.0f : 0.0f;
        const float start = cleanedWeight_;
        for (std::size_t i = 0; i < block; ++i) {
            const float weight =
                start + (target - start) * static_cast<float>(i + 1) / static_cast<float>(block);
            // The exact microphone sample while no echo is heard.
            if (weight > 0.0f) microphone[i] = weight * cleaned[i] + (1.0f - weight) * microphone[i];
        }
        cleanedWeight_ = target;
        voice = voice || (canceller_.voice() && levelDb(microphone) > voiceFloorDb);
    }
    waiting.frame.voice = voice;
    ++framesCleaned_;
}

}  // namespace tovik::record::echo
