#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tools/record/linux/av_packet_ptr.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;

namespace tovik::record {

// 48 kHz mono AAC-LC from FFmpeg's own encoder. Samples go in as they come (any count);
// packets come out with their presentation time in samples from the first sample that
// went in, shifted by the encoder's priming so that the first packet is at 0: a decoder
// gives the priming first, then the samples. The caller places the samples accordingly
// (AudioPlacement's lead).
class AacEncoder {
  public:
    static constexpr int sampleRate = 48000;
    static constexpr std::int64_t bitRate = 96000;

    static std::variant<std::unique_ptr<AacEncoder>, std::string> create();
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // Samples the decoder gives before the first sample that went in.
    std::int64_t primingSamples() const { return priming_; }
    const AVCodecParameters* parameters() const { return parameters_; }

    // Encodes the samples; the finished packets are appended to packets. False on an
    // encoder failure (see error()).
    bool add(std::span<const float> samples, std::vector<PacketPtr>& packets);
    bool addSilence(std::int64_t count, std::vector<PacketPtr>& packets);
    // Encodes what is left (a short last frame) and drains the encoder.
    bool finish(std::vector<PacketPtr>& packets);

    std::int64_t samplesIn() const { return samplesIn_; }
    const std::string& error() const { return error_; }

  private:
    AacEncoder() = default;
    bool sendFrame(int samples, std::vector<PacketPtr>& packets);
    bool receive(std::vector<PacketPtr>& packets);

    AVCodecContext* context_ = nullptr;
    AVCodecParameters* parameters_ = nullptr;
    AVFrame* frame_ = nullptr;
    int frameSize_ = 1024;
    int filled_ = 0;  // samples waiting in frame_
    std::int64_t samplesIn_ = 0;
    std::int64_t priming_ = 0;
    std::string error_;
};

}  // namespace tovik::record
