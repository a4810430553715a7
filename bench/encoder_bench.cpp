// The FFmpeg asset writer and its H.264 settings on 1080p text pictures (text_scene.h):
// a document scrolled by a few lines per picture (the usual shared screen: slides,
// documents, code) and a terminal printing random characters (the worst case).
//
// BM_EncodeScreen encodes 300 pictures of a scene with one set of settings and reports
// bytes per picture, CPU per picture (the process's CPU time around each encode, all
// threads: other load on the machine does not inflate it as it does wall-clock time) and
// SSIM of the decoded pictures against the pictures the encoder was given (ffmpeg's and
// x264's 8x8 SSIM; "all" weighs the planes by their size, as ffmpeg's ssim filter does).
// The first settings of each scene are the ones the window tap had before (CRF 23, two
// threads, diamond search), the others what changed. BM_ConvertBgrxToI420 and
// BM_WriterSustained measure the colour conversion and the whole writer with its own
// settings on its own worker.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/linux/encoder/ffmpeg_asset_writer.h"
#include "backends/linux/encoder/h264_encoder.h"
#include "backends/linux/encoder/i420_converter.h"
#include "bench/text_scene.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

using namespace tovik;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kScenePictures = 300;
constexpr int kKeyInterval = 60;  // the writer's segments: a key frame every 2 s at 30/s
constexpr int kDocumentLines = 3;
constexpr int kTerminalLines = 8;
constexpr int kWriterPictures = 16;

struct SceneDeleter {
    void operator()(TextScene* scene) const { textSceneClose(scene); }
};
using ScenePtr = std::unique_ptr<TextScene, SceneDeleter>;

ScenePtr openScene(TextSceneKind kind, std::string& error) {
    char message[256] = "";
    ScenePtr scene(textSceneOpen(kind, kWidth, kHeight,
                                 kind == TEXT_SCENE_DOCUMENT ? kDocumentLines : kTerminalLines,
                                 message, sizeof message));
    error = message;
    return scene;
}

std::shared_ptr<PixelBuffer> bgrxPicture(TextScene& scene, unsigned number) {
    auto picture = std::make_shared<PixelBuffer>();
    picture->width = kWidth;
    picture->height = kHeight;
    picture->bytes.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    textSceneRender(&scene, number, picture->bytes.data());
    return picture;
}

// The layout the window capture delivers: I420 planes back to back.
std::shared_ptr<PixelBuffer> i420Picture(const PixelBuffer& bgrx) {
    auto picture = std::make_shared<PixelBuffer>();
    picture->format = PixelBuffer::Format::i420;
    picture->width = kWidth;
    picture->height = kHeight;
    const I420Layout layout{kWidth, kHeight};
    picture->bytes.resize(layout.size());
    std::uint8_t* y = picture->bytes.data();
    std::uint8_t* u = y + layout.lumaSize();
    std::uint8_t* v = u + layout.chromaSize();
    libyuv::ARGBToI420(bgrx.bytes.data(), kWidth * 4, y, kWidth, u, layout.chromaWidth(), v,
                       layout.chromaWidth(), kWidth, kHeight);
    return picture;
}

// CPU time of the whole process (every thread).
double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Mean SSIM of two planes over 8x8 windows every 4 pixels, as x264 and ffmpeg compute it.
double planeSsim(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride,
                 int width, int height) {
    const int blocksX = width / 4;
    const int blocksY = height / 4;
    if (blocksX < 2 || blocksY < 2) return 1.0;
    // Per 4x4 block: sum a, sum b, sum a*a + b*b, sum a*b.
    std::vector<std::array<std::int64_t, 4>> sums(static_cast<std::size_t>(blocksX) * blocksY);
    for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
            std::array<std::int64_t, 4> s{};
            for (int y = by * 4; y < by * 4 + 4; ++y) {
                for (int x = bx * 4; x < bx * 4 + 4; ++x) {
                    const int pa = a[y * aStride + x];
                    const int pb = b[y * bStride + x];
                    s[0] += pa;
                    s[1] += pb;
                    s[2] += pa * pa + pb * pb;
                    s[3] += pa * pb;
                }
            }
            sums[static_cast<std::size_t>(by) * blocksX + bx] = s;
        }
    }
    constexpr double c1 = .01 * .01 * 255 * 255 * 64;
    constexpr double c2 = .03 * .03 * 255 * 255 * 64 * 63;
    double total = 0;
    for (int by = 0; by + 1 < blocksY; ++by) {
        for (int bx = 0; bx + 1 < blocksX; ++bx) {
            std::array<double, 4> s{};
            for (int k = 0; k < 4; ++k) {
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        s[k] += static_cast<double>(
                            sums[static_cast<std::size_t>(by + dy) * blocksX + bx + dx][k]);
                    }
                }
            }
            const double variances = s[2] * 64 - s[0] * s[0] - s[1] * s[1];
            const double covariance = s[3] * 64 - s[0] * s[1];
            total += (2 * s[0] * s[1] + c1) * (2 * covariance + c2) /
                     ((s[0] * s[0] + s[1] * s[1] + c1) * (variances + c2));
        }
    }
    return total / (static_cast<double>(blocksX - 1) * (blocksY - 1));
}

struct Quality {
    double y = 0;
    double all = 0;
    std::string error;
};

// Decodes the packets and compares every picture with the I420 picture of that number.
Quality measureQuality(const std::vector<std::vector<std::uint8_t>>& packets,
                       const AVCodecContext& encoderContext, TextScene& scene) {
    Quality quality;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    decoder->extradata = static_cast<std::uint8_t*>(
        av_mallocz(static_cast<std::size_t>(encoderContext.extradata_size) +
                   AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy_n(encoderContext.extradata, encoderContext.extradata_size, decoder->extradata);
    decoder->extradata_size = encoderContext.extradata_size;
    decoder->thread_count = 1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sumY = 0, sumAll = 0;
    int compared = 0;
    const I420Layout layout{kWidth, kHeight};
    const auto compare = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const auto source = i420Picture(*bgrxPicture(scene, static_cast<unsigned>(compared)));
            const std::uint8_t* planes[3] = {source->bytes.data(),
                                             source->bytes.data() + layout.lumaSize(),
                                             source->bytes.data() + layout.lumaSize() +
                                                 layout.chromaSize()};
            double ssim[3];
            for (int p = 0; p < 3; ++p) {
                const int w = p == 0 ? kWidth : layout.chromaWidth();
                const int h = p == 0 ? kHeight : layout.chromaHeight();
                ssim[p] = planeSsim(frame->data[p], frame->linesize[p], planes[p], w, w, h);
            }
            sumY += ssim[0];
            sumAll += (4 * ssim[0] + ssim[1] + ssim[2]) / 6;
            ++compared;
        }
    };
    if (avcodec_open2(decoder, codec, nullptr) < 0) {
        quality.error = "cannot open the H.264 decoder";
    } else {
        for (const auto& bytes : packets) {
            av_new_packet(packet, static_cast<int>(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), packet->data);
            if (avcodec_send_packet(decoder, packet) < 0) quality.error = "a packet did not decode";
            av_packet_unref(packet);
            compare();
        }
        avcodec_send_packet(decoder, nullptr);
        compare();
        if (compared != static_cast<int>(packets.size())) quality.error = "pictures were lost";
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    quality.y = compared ? sumY / compared : 0;
    quality.all = compared ? sumAll / compared : 0;
    return quality;
}

// Arguments: scene (0 document, 1 terminal), CRF, threads, motion search (0 diamond over
// +-16, 1 multi-hexagon over +-64).
void BM_EncodeScreen(benchmark::State& state) {
    const auto kind = state.range(0) == 0 ? TEXT_SCENE_DOCUMENT : TEXT_SCENE_TERMINAL;
    std::string error;
    const ScenePtr scene = openScene(kind, error);
    if (!scene) {
        state.SkipWithError(error.c_str());
        return;
    }
    encoder::H264Tuning tuning;
    tuning.crf = static_cast<int>(state.range(1));
    tuning.threads = static_cast<int>(state.range(2));
    tuning.wideMotionSearch = state.range(3) != 0;
    encoder::H264Encoder encoder;
    encoder::I420Converter converter;
    if (encoder.open(kWidth, kHeight, tuning) || converter.open(kWidth, kHeight)) {
        state.SkipWithError("cannot open the encoder");
        return;
    }
    std::vector<std::vector<std::uint8_t>> packets;
    const auto sink = [&packets](AVPacket& packet) -> std::optional<AssetWriterError> {
        packets.emplace_back(packet.data, packet.data + packet.size);
        return std::nullopt;
    };
    double cpuMs = 0;
    unsigned picture = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (converter.convert(i420Picture(*bgrxPicture(*scene, picture)))) {
            state.SkipWithError("cannot prepare the picture");
            return;
        }
        state.ResumeTiming();
        const double before = processCpuMs();
        const std::int64_t ptsMs = picture * 100 / 3;
        if (encoder.encode(*converter.frame(), ptsMs, picture % kKeyInterval == 0, sink)) {
            state.SkipWithError("encoding failed");
            return;
        }
        cpuMs += processCpuMs() - before;
        ++picture;
    }
    if (encoder.flush(sink)) {
        state.SkipWithError("encoding failed");
        return;
    }
    std::size_t bytes = 0;
    for (const auto& packet : packets) bytes += packet.size();
    const Quality quality = measureQuality(packets, encoder.context(), *scene);
    if (!quality.error.empty()) {
        state.SkipWithError(quality.error.c_str());
        return;
    }
    state.SetLabel(std::string(kind == TEXT_SCENE_DOCUMENT ? "document" : "terminal") + " crf " +
                   std::to_string(tuning.crf) + ", " + std::to_string(tuning.threads) +
                   (tuning.threads == 1 ? " thread, " : " threads, ") +
                   (tuning.wideMotionSearch ? "umh/64" : "dia/16"));
    state.counters["bytes_per_pic"] = static_cast<double>(bytes) / picture;
    state.counters["MB_per_s_at_30"] = static_cast<double>(bytes) / picture * 30 / 1e6;
    state.counters["cpu_ms_per_pic"] = cpuMs / picture;
    state.counters["ssim_y"] = quality.y;
    state.counters["ssim_all"] = quality.all;
}
BENCHMARK(BM_EncodeScreen)
    ->ArgNames({"scene", "crf", "threads", "umh"})
    ->ArgsProduct({{0, 1}, {23}, {2}, {0}})        // before
    ->ArgsProduct({{0, 1}, {22, 21, 23}, {1}, {1}})  // now (CRF 22), and CRF 21 and 23
    ->ArgsProduct({{0, 1}, {22}, {2}, {1}})        // now, with two sliced threads
    ->ArgsProduct({{0, 1}, {22}, {1}, {0}})        // now, with diamond search
    ->Iterations(kScenePictures)
    ->Unit(benchmark::kMillisecond);

// A few document pictures, as BGRX and as I420.
struct WriterPictures {
    std::vector<std::shared_ptr<const PixelBuffer>> bgrx;
    std::vector<std::shared_ptr<const PixelBuffer>> i420;
    std::string error;
};

const WriterPictures& writerPictures() {
    static const WriterPictures made = [] {
        WriterPictures pictures;
        const ScenePtr scene = openScene(TEXT_SCENE_DOCUMENT, pictures.error);
        for (unsigned i = 0; scene && i < kWriterPictures; ++i) {
            auto bgrx = bgrxPicture(*scene, i);
            pictures.i420.push_back(i420Picture(*bgrx));
            pictures.bgrx.push_back(std::move(bgrx));
        }
        return pictures;
    }();
    return made;
}

void BM_ConvertBgrxToI420(benchmark::State& state) {
    const auto& pictures = writerPictures();
    encoder::I420Converter converter;
    if (pictures.bgrx.empty() || converter.open(kWidth, kHeight)) {
        state.SkipWithError("cannot prepare the pictures or the converter");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (converter.convert(pictures.bgrx[i++ % kWriterPictures])) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertBgrxToI420)->Unit(benchmark::kMillisecond);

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
// pictures (converted by the writer), 1: I420 pictures (encoded without a copy). The
// pictures repeat every 16, so bytes per picture is more than a scroll alone costs.
void BM_WriterSustained(benchmark::State& state) {
    const auto& pictures = writerPictures();
    if (pictures.bgrx.empty()) {
        state.SkipWithError(pictures.error.c_str());
        return;
    }
    const auto& offered = state.range(1) == 0 ? pictures.bgrx : pictures.i420;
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
                                      offered[i % kWriterPictures]};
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
        state.counters["bytes_per_pic"] = static_cast<double>(delegate.bytes) / count;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["cpu_ms_per_pic"] =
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
