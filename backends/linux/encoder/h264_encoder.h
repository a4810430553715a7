#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "seams/asset_writer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tovik::encoder {

// libx264 through libavcodec, tuned for live screen pictures: ultrafast preset, zero
// latency (no look-ahead, no frame delay, sliced threads), no B-frames, forced key frames
// become IDR frames, SPS/PPS in the global header. Time base 1/1000.
class H264Encoder {
  public:
    // Receives every packet the encoder hands back, in decode order (= presentation
    // order: there are no B-frames). The packet is only valid during the call.
    using PacketSink = std::function<std::optional<AssetWriterError>(AVPacket& packet)>;

    static constexpr int kThreads = 2;

    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // width and height must be even (yuv420p).
    std::optional<AssetWriterError> open(std::int32_t width, std::int32_t height);

    // The opened codec, for the muxer's stream parameters.
    const AVCodecContext& context() const { return *context_; }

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
