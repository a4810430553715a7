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

// The canceller's output kept: what the frames waiting for it need, and more.
constexpr std::size_t cancelledSamples = 4 * frameSamples;

EchoRemover::EchoRemover() : reference_(ringSamples), cancelled_(cancelledSamples, 0.0f) {}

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
        process(next);
        waiting_.pop_front();
        emitReady(false);
    }
    if (all) emitReady(true);
}

bool EchoRemover::Processed::needsCleaned() const {
    for (std::size_t b = 0; b < frameBlocks; ++b)
        if (fromWeight[b] > 0.0f || toWeight[b] > 0.0f) return true;
    return false;
}

void EchoRemover::feed(std::span<const float> reference, std::span<float> microphone) {
    canceller_.process(reference, microphone, delayMs_);
    const auto size = static_cast<std::int64_t>(cancelled_.size());
    for (std::size_t i = 0; i < block; ++i)
        cancelled_[static_cast<std::size_t>((fed_ + static_cast<std::int64_t>(i)) % size)] =
            microphone[i];
    fed_ += static_cast<std::int64_t>(block);
}

void EchoRemover::process(Waiting& waiting) {
    Processed processed;
    processed.frame = waiting.frame;
    processed.fedAt = fed_;
    std::array<float, block> reference{};
    std::array<float, block> cleaned{};
    for (std::size_t b = 0; b < frameBlocks; ++b) {
        const std::size_t offset = b * block;
        const std::span<const float> microphone(waiting.frame.samples.data() + offset, block);
        reference_.read(waiting.position + static_cast<std::int64_t>(offset) + leadMs * samplesPerMs,
                        reference);
        std::copy(microphone.begin(), microphone.end(), cleaned.begin());
        if (presence_.lagBlocks()) {
            const int echoMs = static_cast<int>(*presence_.lagBlocks()) * 10;
            if (echoMs - delayMs_ < minAheadMs || echoMs - delayMs_ > maxAheadMs)
                delayMs_ = std::max(echoMs - delayMarginMs, 0);
        }
        feed(reference, cleaned);
        presence_.add(reference, microphone, cleaned);
        processed.fromWeight[b] = cleanedWeight_;
        processed.toWeight[b] = presence_.present() ? 1.0f : 0.0f;
        processed.voice[b] = canceller_.voice();
        cleanedWeight_ = processed.toWeight[b];
    }
    processed_.push_back(processed);
}

void EchoRemover::emitReady(bool flush) {
    const auto lag = static_cast<std::int64_t>(EchoCanceller::outputLagSamples);
    const auto size = static_cast<std::int64_t>(cancelled_.size());
    while (!processed_.empty()) {
        Processed& next = processed_.front();
        const bool needed = next.needsCleaned();
        if (needed && fed_ < next.fedAt + static_cast<std::int64_t>(frameSamples) + lag) {
            if (!flush) break;
            // Nothing follows: silence brings the last cleaned samples out.
            std::array<float, block> silence{};
            std::array<float, block> scratch{};
            feed(silence, scratch);
            continue;
        }
        CleanedFrame& frame = next.frame;
        bool voice = false;
        for (std::size_t b = 0; b < frameBlocks; ++b) {
            const std::span<float> microphone(frame.samples.data() + b * block, block);
            const float from = next.fromWeight[b];
            const float to = next.toWeight[b];
            const std::int64_t cleanedAt = next.fedAt + static_cast<std::int64_t>(b * block) + lag;
            for (std::size_t i = 0; i < block; ++i) {
                const float weight =
                    from + (to - from) * static_cast<float>(i + 1) / static_cast<float>(block);
                // The exact microphone sample while no echo is heard.
                if (weight <= 0.0f) continue;
                const float cleaned = cancelled_[static_cast<std::size_t>(
                    (cleanedAt + static_cast<std::int64_t>(i)) % size)];
                microphone[i] = weight * cleaned + (1.0f - weight) * microphone[i];
            }
            voice = voice || (next.voice[b] && levelDb(microphone) > voiceFloorDb);
        }
        frame.voice = voice;
        cleaned_.push_back(frame);
        processed_.pop_front();
        ++framesCleaned_;
    }
}

}  // namespace tovik::record::echo
