// Throughput of the FFmpeg asset writer on 1080p screen-like pictures: the colour
// conversion and the H.264 encode alone (time per picture), and the whole writer fed as
// fast as it takes pictures (pictures per second it sustains on its worker).
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "backends/linux/encoder/ffmpeg_asset_writer.h"
#include "backends/linux/encoder/h264_encoder.h"
#include "backends/linux/encoder/i420_converter.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

using namespace tovik;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPictures = 16;
constexpr int kLineHeight = 16;

// A page of dark "text" (random 6x10 glyph blocks in words) on white, with a title bar;
// picture i shows the page scrolled by i lines and a coloured block moved along, so
// every picture differs from the last as a scrolling document does.
std::vector<std::shared_ptr<const PixelBuffer>> screenPictures() {
    const int pageHeight = kHeight + kPictures * kLineHeight;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * pageHeight * 4, 0xff);
    std::mt19937 random(7);
    for (int line = 0; line < pageHeight / kLineHeight; ++line) {
        int x = 40;
        while (x < kWidth - 60) {
            const int letters = 2 + static_cast<int>(random() % 9);
            for (int letter = 0; letter < letters; ++letter, x += 8) {
                const std::uint32_t glyph = random();
                for (int gy = 0; gy < 10; ++gy) {
                    for (int gx = 0; gx < 6; ++gx) {
                        if (((glyph >> ((gy * 6 + gx) % 32)) & 1) == 0) continue;
                        const std::size_t at =
                            (static_cast<std::size_t>(line * kLineHeight + 3 + gy) * kWidth + x +
                             gx) *
                            4;
                        page[at] = page[at + 1] = page[at + 2] = 0x20;
                    }
                }
            }
            x += 8;
        }
    }
    std::vector<std::shared_ptr<const PixelBuffer>> pictures;
    for (int i = 0; i < kPictures; ++i) {
        auto picture = std::make_shared<PixelBuffer>();
        picture->width = kWidth;
        picture->height = kHeight;
        const auto from = page.begin() + static_cast<std::ptrdiff_t>(i) * kLineHeight * kWidth * 4;
        picture->bytes.assign(from, from + static_cast<std::ptrdiff_t>(kWidth) * kHeight * 4);
        for (int y = 0; y < 32; ++y) {  // title bar
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
                picture->bytes[at] = 0x80;
                picture->bytes[at + 1] = 0x50;
                picture->bytes[at + 2] = 0x30;
            }
        }
        for (int y = 200; y < 360; ++y) {  // a block moving right
            for (int x = 100 + i * 24; x < 260 + i * 24; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
                picture->bytes[at] = 0x20;
                picture->bytes[at + 1] = 0xa0;
                picture->bytes[at + 2] = 0xf0;
            }
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// CPU time of the whole process (every thread), which other load on the machine does not
// inflate the way it inflates wall-clock time.
double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

const std::vector<std::shared_ptr<const PixelBuffer>>& pictures() {
    static const auto made = screenPictures();
    return made;
}

// The same pictures as I420 planes back to back, the layout the window capture delivers.
const std::vector<std::shared_ptr<const PixelBuffer>>& i420Pictures() {
    static const auto made = [] {
        std::vector<std::shared_ptr<const PixelBuffer>> converted;
        for (const auto& bgrx : pictures()) {
            auto picture = std::make_shared<PixelBuffer>();
            picture->format = PixelBuffer::Format::i420;
            picture->width = kWidth;
            picture->height = kHeight;
            const I420Layout layout{kWidth, kHeight};
            picture->bytes.resize(layout.size());
            std::uint8_t* y = picture->bytes.data();
            std::uint8_t* u = y + layout.lumaSize();
            std::uint8_t* v = u + layout.chromaSize();
            libyuv::ARGBToI420(bgrx->bytes.data(), kWidth * 4, y, kWidth, u, layout.chromaWidth(),
                               v, layout.chromaWidth(), kWidth, kHeight);
            converted.push_back(std::move(picture));
        }
        return converted;
    }();
    return made;
}

void BM_ConvertBgrxToI420(benchmark::State& state) {
    pictures();  // made once, outside the timing
    encoder::I420Converter converter;
    if (converter.open(kWidth, kHeight)) {
        state.SkipWithError("cannot open the converter");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (converter.convert(pictures()[i++ % kPictures])) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertBgrxToI420)->Unit(benchmark::kMillisecond);

void BM_EncodeH264(benchmark::State& state) {
    std::vector<encoder::I420Converter> frames(kPictures);
    for (int i = 0; i < kPictures; ++i) {
        if (frames[i].open(kWidth, kHeight) || frames[i].convert(pictures()[i])) {
            state.SkipWithError("cannot prepare the frames");
            return;
        }
    }
    encoder::H264Encoder encoder;
    if (encoder.open(kWidth, kHeight)) {
        state.SkipWithError("cannot open the encoder");
        return;
    }
    std::int64_t picture = 0;
    std::int64_t bytes = 0;
    const double cpuStart = processCpuMs();
    const auto sink = [&bytes](AVPacket& packet) -> std::optional<AssetWriterError> {
        bytes += packet.size;
        return std::nullopt;
    };
    for (auto _ : state) {
        const std::int64_t ptsMs = picture * 100 / 3;
        if (encoder.encode(*frames[picture % kPictures].frame(), ptsMs, picture % 60 == 0, sink)) {
            state.SkipWithError("encoding failed");
            return;
        }
        ++picture;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["cpu_ms_per_picture"] =
        (processCpuMs() - cpuStart) / static_cast<double>(std::max<std::int64_t>(1, picture));
    state.counters["bytes_per_picture"] =
        static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(1, picture));
}
BENCHMARK(BM_EncodeH264)->Unit(benchmark::kMillisecond)->UseRealTime();

class NullDelegate final : public AssetWriterDelegate {
  public:
    void didOutputSegmentData(std::span<const std::byte> data, AssetSegmentType,
                              const std::optional<AssetSegmentReport>&) override {
        bytes += data.size();
    }
    std::size_t bytes = 0;
};

// Pictures are offered as fast as the writer is ready for them; items per second is
// the rate it sustains, converting and encoding on its own worker. Argument 0: BGRX
// pictures (converted by the writer), 1: I420 pictures (encoded without a copy).
void BM_WriterSustained(benchmark::State& state) {
    const auto& offered = state.range(1) == 0 ? pictures() : i420Pictures();
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        NullDelegate delegate;
        AssetWriterSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        FfmpegAssetWriter writer(settings, delegate);
        if (!writer.startWriting()) {
            state.SkipWithError("cannot start writing");
            return;
        }
        const std::int64_t startNs = 1'000'000'000;
        writer.startSession(MediaTime::make(startNs, 1'000'000'000));
        const int count = static_cast<int>(state.range(0));
        for (int i = 0; i < count; ++i) {
            while (!writer.isReadyForMoreMediaData()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const SampleBuffer buffer{true,
                                      MediaTime::make(startNs + i * 33'333'333LL, 1'000'000'000),
                                      offered[i % kPictures]};
            if (!writer.appendSampleBuffer(buffer)) {
                state.SkipWithError("a picture was refused");
                return;
            }
        }
        writer.finishWriting();
        if (writer.status() != AssetWriterStatus::completed) {
            state.SkipWithError("the writer did not complete");
            return;
        }
        state.counters["bytes_per_picture"] = static_cast<double>(delegate.bytes) / count;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["cpu_ms_per_picture"] =
        (processCpuMs() - cpuStart) / static_cast<double>(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriterSustained)
    ->Args({300, 0})
    ->Args({300, 1})
    ->ArgNames({"pictures", "i420"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
