#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "backends/linux/encoder/fragment_muxer.h"
#include "backends/linux/encoder/h264_encoder.h"
#include "backends/linux/encoder/i420_converter.h"
#include "core/window/encoder_pace.h"
#include "seams/asset_writer.h"

namespace tovik::encoder {

// One segment ready for the delegate: the initialization segment (no time), or a media
// segment with its first picture's time in the caller's clock.
struct EncodedSegment {
    std::vector<std::uint8_t> bytes;
    AssetSegmentType type = AssetSegmentType::separable;
    std::optional<MediaTime> earliestPresentationTime;
};

// Pictures in, segments out, synchronously on the caller's thread: colour conversion,
// H.264, and a cut at a forced key frame about every segment interval. The
// initialization segment is written when the encoder opens and handed out with the
// first picture, so a stream without pictures produces no segment at all.
//
// The encoder keeps up with the pictures it is given by spending less on each when it
// has to (EncoderPace): at a segment start it is opened again with the settings of
// another effort, which have the same parameter sets, so the one initialization segment
// stays valid. A step down starts a segment at once; a step up waits for the next one.
class SegmentEncoder {
  public:
    explicit SegmentEncoder(EncoderPaceSettings pace = {}) : pace_(pace) {}
    SegmentEncoder(const SegmentEncoder&) = delete;
    SegmentEncoder& operator=(const SegmentEncoder&) = delete;

    // Opens everything for settings' canvas and writes the initialization segment.
    std::optional<AssetWriterError> open(const AssetWriterSettings& settings);

    // Encodes one picture at ptsMs on the output timeline (strictly increasing) that the
    // caller knows as time. An even-sized I420 picture is encoded from its own planes, not
    // copied; the encoder lets go of it as soon as libx264 has taken it in.
    std::optional<AssetWriterError> add(const std::shared_ptr<const PixelBuffer>& pixels,
                                        std::int64_t ptsMs, const MediaTime& time);

    // Pictures turned away because the writer's queue was full, since the last call.
    void turnedAway(int count);

    // Drains the encoder and closes the last segment. The last picture lasts until endMs
    // (on the output timeline) when that is after it.
    std::optional<AssetWriterError> finish(std::optional<std::int64_t> endMs = std::nullopt);

    // Segments finished since the last call, in order.
    std::vector<EncodedSegment> takeSegments();

  private:
    struct InFlight {
        std::int64_t ptsMs;
        MediaTime time;
        bool startsSegment;
    };
    std::optional<AssetWriterError> mux(AVPacket& packet);
    void collectMedia();
    // Opens the encoder with effort's settings in place of the running one, which is
    // drained first; changed tells whether it was.
    std::optional<AssetWriterError> changeEffort(EncoderEffort effort, std::int64_t ptsMs,
                                                 bool& changed);

    I420Converter converter_;
    std::unique_ptr<H264Encoder> encoder_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<std::uint8_t> parameterSets_;  // those of the initialization segment
    EncoderPace pace_;
    std::array<bool, 4> unusable_{};  // efforts whose parameter sets differ
    int segmentPictures_ = 0;  // pictures in the open segment
    FragmentMuxer muxer_;
    std::int64_t intervalMs_ = 2000;
    std::optional<std::int64_t> segmentStartMs_;  // pts of the open segment's first picture
    std::deque<InFlight> inFlight_;               // pictures sent to the encoder, not yet muxed
    bool initializationHandedOut_ = false;
    std::vector<EncodedSegment> ready_;
};

}  // namespace tovik::encoder
