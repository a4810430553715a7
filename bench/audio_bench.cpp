// Speed of the audio tap's hot paths: the IO block on the real-time thread, the rate
// converter against libsamplerate's linear converter, and one drain of a full ring.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <vector>

#include "backends/fake/audio/fake_audio_hardware.h"
#include "backends/fake/audio/fake_clocks.h"
#include "core/capture/audio_constants.h"
#include "core/capture/frame_buffer.h"
#include "core/capture/frame_output.h"
#include "core/capture/io_block.h"
#include "core/capture/upsampler.h"

namespace {

class NullSink : public tovik::ByteSink {
public:
    tovik::WriteResult write(std::span<const std::byte> bytes) override {
        benchmark::DoNotOptimize(bytes.data());
        return tovik::WriteResult::ok;
    }
};

std::vector<float> tone(std::size_t count, std::size_t channels = 1) {
    std::vector<float> samples(count * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5f * std::sin(0.0131f * static_cast<float>(i / channels));
    }
    return samples;
}

// One 10 ms stereo buffer at 48 kHz: down-mix and append to the ring.
void BM_IOBlockStereo10ms(benchmark::State& state) {
    tovik::FakeAudioHardware hardware;
    tovik::FakeClocks clocks;
    tovik::FrameBuffer ring(tovik::ringCapacitySamples);
    tovik::IOBlock block(ring, hardware, clocks, state.range(0) != 0);
    const std::vector<float> input = tone(480, 2);
    const tovik::AudioBuffer buffer{2, static_cast<std::uint32_t>(input.size() * 4),
                                    input.data()};
    const tovik::AudioBufferList list{1, &buffer};
    const tovik::AudioTimeStamp stamp{1000, tovik::kAudioTimeStampHostTimeValid};
    for (auto _ : state) block(list, stamp);
    state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_IOBlockStereo10ms)->Arg(0)->Arg(1)->ArgName("timestamps");

constexpr std::size_t block441 = 441;  // 10 ms at 44.1 kHz
constexpr std::size_t blocksPerRun = 1000;

// 44.1 -> 48 kHz in 10 ms blocks, 10 s of input per iteration.
void BM_UpsamplerLinear44k1(benchmark::State& state) {
    const std::vector<float> input = tone(block441 * blocksPerRun);
    std::vector<float> out(960 * 4);
    std::vector<double> starts(4);
    tovik::Upsampler upsampler = *tovik::Upsampler::create(44100.0, block441);
    for (auto _ : state) {
        for (std::size_t b = 0; b < blocksPerRun; ++b) {
            const std::int64_t frames = upsampler.append(
                std::span(input).subspan(b * block441, block441), out, starts);
            benchmark::DoNotOptimize(frames);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_UpsamplerLinear44k1)->Unit(benchmark::kMicrosecond);

// The same conversion with libsamplerate's linear interpolator.
void BM_LibsamplerateLinear44k1(benchmark::State& state) {
    const std::vector<float> input = tone(block441 * blocksPerRun);
    std::vector<float> out(960 * 4);
    int error = 0;
    SRC_STATE* converter = src_new(SRC_LINEAR, 1, &error);
    if (converter == nullptr) {
        state.SkipWithError(src_strerror(error));
        return;
    }
    for (auto _ : state) {
        for (std::size_t b = 0; b < blocksPerRun; ++b) {
            SRC_DATA data{};
            data.data_in = input.data() + b * block441;
            data.input_frames = block441;
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size());
            data.src_ratio = 48000.0 / 44100.0;
            error = src_process(converter, &data);
            benchmark::DoNotOptimize(data.output_frames_gen);
        }
        benchmark::ClobberMemory();
    }
    if (error != 0) state.SkipWithError(src_strerror(error));
    src_delete(converter);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_LibsamplerateLinear44k1)->Unit(benchmark::kMicrosecond);

// One drain of a full ring (one second of input), converted and written to a null sink.
void BM_DrainConvertWriteFullRing(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const bool timestamps = state.range(1) != 0;
    tovik::FakeClocks clocks;
    NullSink sink;
    tovik::FrameBuffer ring(tovik::ringCapacitySamples);
    tovik::FrameOutput output(ring, sink, clocks, timestamps,
                              *tovik::Upsampler::create(rate, tovik::ringCapacitySamples), rate);
    const std::vector<float> input = tone(tovik::ringCapacitySamples);
    double ms = 1.7e12;
    for (auto _ : state) {
        state.PauseTiming();
        ring.append(input.data(), tovik::ringCapacitySamples, ms);
        ms += 1000.0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(output.drainConvertWrite());
    }
    state.SetItemsProcessed(state.iterations() * tovik::ringCapacitySamples);
}
BENCHMARK(BM_DrainConvertWriteFullRing)
    ->Args({48000, 0})
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->ArgNames({"rate", "timestamps"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
