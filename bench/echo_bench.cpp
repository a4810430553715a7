// The echo canceller chosen for tovik-record against the other Debian candidate, on
// synthetic rooms: a speech-like far side played into a room (delay, gain, a reverberation
// tail, noise) and a different near voice. Each benchmark runs one scenario through one
// canceller and reports, besides the CPU time:
//   erle_db       how much quieter the far side's echo is after 2 s (far side alone)
//   near_db       the near voice alone, kept (0 dB: untouched)
//   double_db     the near voice kept while both talk
//   converge_s    from the start until every 250 ms of echo stays 20 dB down
//   reconverge_s  after the room's delay jumps from 40 to 120 ms, the same
//   cpu_pct       CPU per second of sound, in % of one core
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <time.h>

#include "tests/unit/echo/synthetic_room.h"
#include "tools/record/echo/echo_canceller.h"
#include "tools/record/echo/echo_remover.h"

namespace {

using namespace tovik::record::echo;
namespace room = tovik::record::echo::testing;

constexpr std::size_t rate = 48000;
constexpr std::size_t block = 480;
std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * rate); }

// One canceller: reference and microphone in 10 ms blocks, lined up in time.
using Cancel = std::function<void(std::span<const float>, std::span<float>)>;
using MakeCanceller = std::function<Cancel()>;

Cancel webrtcCanceller() {
    auto canceller = std::make_shared<EchoCanceller>();
    return [canceller](std::span<const float> reference, std::span<float> microphone) {
        canceller->process(reference, microphone, 0);
    };
}

// Speex's MDF filter over 250 ms (the longest delay plus a tail), with its preprocessor's
// residual echo suppression, noise suppression and gain control off.
Cancel speexCanceller(bool suppressResidual) {
    struct Speex {
        SpeexEchoState* echo;
        SpeexPreprocessState* preprocess;
        std::vector<spx_int16_t> in, far, out;
        ~Speex() {
            speex_preprocess_state_destroy(preprocess);
            speex_echo_state_destroy(echo);
        }
    };
    auto speex = std::make_shared<Speex>();
    speex->echo = speex_echo_state_init(block, at(0.25));
    int sampleRate = rate;
    speex_echo_ctl(speex->echo, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
    speex->preprocess = speex_preprocess_state_init(block, rate);
    int off = 0;
    speex_preprocess_ctl(speex->preprocess, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(speex->preprocess, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(speex->preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, speex->echo);
    speex->in.resize(block);
    speex->far.resize(block);
    speex->out.resize(block);
    return [speex, suppressResidual](std::span<const float> reference, std::span<float> microphone) {
        auto toShort = [](float v) {
            return static_cast<spx_int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
        };
        for (std::size_t i = 0; i < block; ++i) {
            speex->in[i] = toShort(microphone[i]);
            speex->far[i] = toShort(reference[i]);
        }
        speex_echo_cancellation(speex->echo, speex->in.data(), speex->far.data(), speex->out.data());
        if (suppressResidual) speex_preprocess_run(speex->preprocess, speex->out.data());
        for (std::size_t i = 0; i < block; ++i) microphone[i] = speex->out[i] / 32768.0f;
    };
}

std::vector<float> run(const Cancel& cancel, const std::vector<float>& far,
                       const std::vector<float>& microphone) {
    std::vector<float> out = microphone;
    for (std::size_t i = 0; i + block <= out.size(); i += block)
        cancel(std::span(far).subspan(i, block), std::span(out).subspan(i, block));
    return out;
}

// The product: EchoRemover with its timed frames (20 ms each, reference one frame ahead).
std::vector<float> runRemover(const std::vector<float>& far, const std::vector<float>& microphone) {
    EchoRemover remover;
    std::vector<CleanedFrame> frames;
    constexpr std::int64_t start = 1'750'000'000'000;
    for (std::size_t i = 0; (i + 1) * frameSamples <= microphone.size(); ++i) {
        remover.addReference(start + 20 * static_cast<std::int64_t>(i),
                             std::span(far).subspan(i * frameSamples, frameSamples));
        remover.addMicrophone(start + 20 * static_cast<std::int64_t>(i),
                              std::span(microphone).subspan(i * frameSamples, frameSamples));
    }
    remover.finish(frames);
    std::vector<float> out;
    for (const CleanedFrame& frame : frames) out.insert(out.end(), frame.samples.begin(), frame.samples.end());
    out.resize(microphone.size(), 0.0f);
    return out;
}

double keptDb(const std::vector<float>& voice, const std::vector<float>& cleaned, double from,
              double to) {
    return room::energyDb(cleaned, at(from), at(to)) - room::energyDb(voice, at(from), at(to));
}

// Seconds from `from` until every later 250 ms window up to `to` in which the echo is
// audible (above -60 dBFS) is at least 20 dB quieter after cancelling.
double settledAfter(const std::vector<float>& microphone, const std::vector<float>& out,
                    double from, double to) {
    double settled = from;
    for (double t = from; t + 0.25 <= to; t += 0.25) {
        const double in = room::energyDb(microphone, at(t), at(t + 0.25));
        if (in < -60.0) continue;
        if (in - room::energyDb(out, at(t), at(t + 0.25)) < 20.0) settled = t + 0.25;
    }
    return settled - from;
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Signals {
    std::vector<float> far, voice, echo, microphone;           // far alone, near alone, both
    std::vector<float> changingFar, changingMicrophone;        // the delay jumps at 10 s
};

// 0-10 s the far side alone, 10-14 s the near voice alone, 14-20 s both.
const Signals& signals() {
    static const Signals built = [] {
        Signals s;
        s.far = room::speech({110.0, 11, 0.1}, at(20));
        room::silence(s.far, at(10), at(14));
        s.voice = room::speech({230.0, 23, 0.06}, at(20));
        room::silence(s.voice, 0, at(10));
        s.echo = room::echoOf(s.far, room::Room{});
        s.microphone = room::mix(s.echo, s.voice);
        s.changingFar = room::speech({105.0, 31, 0.1}, at(20));
        s.changingMicrophone = room::echoOfChangingRoom(
            s.changingFar, room::Room{40, -8, 30, -70, 5}, room::Room{120, -8, 30, -70, 6}, at(10));
        return s;
    }();
    return built;
}

void measure(benchmark::State& state, const std::function<std::vector<float>(
                                          const std::vector<float>&, const std::vector<float>&)>& process) {
    const Signals& s = signals();
    std::vector<float> out, changed;
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        out = process(s.far, s.microphone);
        cpu += cpuSeconds() - before;
        changed = process(s.changingFar, s.changingMicrophone);
    }
    state.counters["erle_db"] = room::energyDb(s.microphone, at(2), at(10)) - room::energyDb(out, at(2), at(10));
    state.counters["near_db"] = keptDb(s.voice, out, 10.5, 14);
    state.counters["double_db"] = keptDb(s.voice, out, 14, 20);
    state.counters["converge_s"] = settledAfter(s.microphone, out, 0, 10);
    state.counters["reconverge_s"] = settledAfter(s.changingMicrophone, changed, 10, 20);
    state.counters["cpu_pct"] = 100.0 * cpu / static_cast<double>(state.iterations()) / 20.0;
}

void BM_Webrtc(benchmark::State& state) {
    measure(state, [](const auto& far, const auto& mic) { return run(webrtcCanceller(), far, mic); });
}
void BM_Speex(benchmark::State& state) {
    measure(state, [](const auto& far, const auto& mic) { return run(speexCanceller(true), far, mic); });
}
void BM_SpeexLinearOnly(benchmark::State& state) {
    measure(state, [](const auto& far, const auto& mic) { return run(speexCanceller(false), far, mic); });
}
void BM_EchoRemover(benchmark::State& state) {
    measure(state, [](const auto& far, const auto& mic) { return runRemover(far, mic); });
}

BENCHMARK(BM_Webrtc)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Speex)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeexLinearOnly)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoRemover)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
