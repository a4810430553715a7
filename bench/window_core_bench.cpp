// Costs of the window tap's own work: framing one segment into a standard-output record
// (on the delegate thread, and through to the write), and choosing the frontmost window
// on a crowded desktop once per poll.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/window/segment_writer.h"
#include "core/window/session_anchor.h"
#include "core/window/window_selection.h"

namespace {

using namespace tovik;

class SystemClocks final : public Clocks {
  public:
    double wallClockMsPrecise() override { return 1.7e12; }
    std::uint64_t monotonicNanos() override { return 0; }
    void sleepMicros(std::uint32_t) override {}
};

class DiscardingSink final : public ByteSink {
  public:
    WriteResult write(std::span<const std::byte> bytes) override {
        benchmark::DoNotOptimize(bytes.data());
        return WriteResult::ok;
    }
};

// The delegate callback alone: header, one allocation and copy, hand-off to the queue.
void BM_SegmentCallback(benchmark::State& state) {
    SystemClocks clocks;
    SessionAnchor anchor(clocks);
    anchor.anchor(MediaTime::make(0, 1000));
    DiscardingSink sink;
    SegmentWriter writer(anchor, sink);
    std::vector<std::byte> payload(static_cast<std::size_t>(state.range(0)), std::byte{0x42});
    AssetSegmentReport report{{AssetSegmentTrackReport{MediaTime::make(2000, 1000)}}};
    for (auto _ : state) {
        writer.didOutputSegmentData(payload, AssetSegmentType::separable, report);
    }
    writer.segmentCount();
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SegmentCallback)->Arg(64 << 10)->Arg(512 << 10)->Arg(4 << 20);

// Callback plus the write on the queue, waited for.
void BM_SegmentToOutput(benchmark::State& state) {
    SystemClocks clocks;
    SessionAnchor anchor(clocks);
    DiscardingSink sink;
    SegmentWriter writer(anchor, sink);
    std::vector<std::byte> payload(static_cast<std::size_t>(state.range(0)), std::byte{0x42});
    for (auto _ : state) {
        writer.didOutputSegmentData(payload, AssetSegmentType::separable, std::nullopt);
        benchmark::DoNotOptimize(writer.segmentCount());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SegmentToOutput)->Arg(512 << 10);

// The frontmost application's window is the last of state.range(0) on-screen windows.
void BM_UsableWindow(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    ShareableContent content;
    std::vector<WindowListEntry> list;
    for (std::uint32_t i = 0; i < count; ++i) {
        content.windows.push_back(CaptureWindow{
            i + 1, Rect{0, 0, 800, 600},
            RunningApplication{"app" + std::to_string(i), "App", std::int32_t(i + 1)}});
        list.push_back(WindowListEntry{std::int32_t(i + 1), i + 1, WindowBounds{800, 600}});
    }
    const FrontmostApplication frontmost{std::int32_t(count), "App"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(usableWindow(content, frontmost, list));
    }
}
BENCHMARK(BM_UsableWindow)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
