#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/window/encoder_pace.h"
#include "seams/asset_writer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tovik::encoder {

// What the encoder trades between CPU, bytes and quality. The defaults are what the window
// tap records with; encoder_bench compares others on screen content.
struct H264Tuning {
    // Constant rate factor (lower: better pictures, more bytes). 22 keeps text sharper than
    // CRF 23 with diamond search and two slices did (SSIM of a scrolling document 0.998
    // against 0.995, of a terminal 0.980 against 0.964) at 4 % fewer bytes than 21.
    int crf = 22;
    // One thread: with zero latency more threads split every picture into slices, which
    // costs 15-20 % more CPU on text and lower quality for the same bytes; one thread
    // encodes a 1080p picture of text in 6-11 ms, well within a 30/s picture's time.
    int threads = 1;
    // Uneven multi-hexagon motion search over +-64 pixels instead of ultrafast's diamond
    // over +-16: it finds text that moved further. A terminal printing text then costs a
    // seventh of the bytes at two thirds of the CPU; a document scrolled in gestures 0.9x
    // the bytes at 1.1x the CPU.
    bool wideMotionSearch = true;
};

// The settings of each effort: the text-friendly defaults, or ultrafast's diamond search
// over +-16 pixels, on one thread or on two, each encoding one slice of every picture (no
// added latency). The sequence and picture parameter sets are the same for all, so a
// stream may go from one to another at a key frame under one initialization segment.
H264Tuning tuningFor(EncoderEffort effort);

// libx264 through libavcodec, tuned for live screen pictures: ultrafast preset, zero
// latency (no look-ahead, no frame delay), no B-frames, forced key frames become IDR
// frames, SPS/PPS in the global header, plus the H264Tuning settings. Time base 1/1000.
class H264Encoder {
  public:
    // Receives every packet the encoder hands back, in decode order (= presentation
    // order: there are no B-frames). The packet is only valid during the call.
    using PacketSink = std::function<std::optional<AssetWriterError>(AVPacket& packet)>;

    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // width and height must be even (yuv420p).
    std::optional<AssetWriterError> open(std::int32_t width, std::int32_t height,
                                         const H264Tuning& tuning = {});

    // The opened codec, for the muxer's stream parameters.
    const AVCodecContext& context() const { return *context_; }

    // The sequence and picture parameter sets (the global header), as the muxer puts them
    // in the initialization segment.
    std::span<const std::uint8_t> parameterSets() const;

    // Encodes frame at ptsMs (milliseconds, strictly increasing); key forces an IDR frame.
    std::optional<AssetWriterError> encode(AVFrame& frame, std::int64_t ptsMs, bool key,
                                           const PacketSink& sink);

    // Drains the encoder at the end of the stream.
    std::optional<AssetWriterError> flush(const PacketSink& sink);

  private:
    std::optional<AssetWriterError> send(const AVFrame* frame, const PacketSink& sink);

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace tovik::encoder
