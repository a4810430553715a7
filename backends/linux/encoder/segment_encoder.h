#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "backends/linux/encoder/fragment_muxer.h"
#include "backends/linux/encoder/h264_encoder.h"
#include "backends/linux/encoder/i420_converter.h"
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
class SegmentEncoder {
  public:
    SegmentEncoder() = default;
    SegmentEncoder(const SegmentEncoder&) = delete;
    SegmentEncoder& operator=(const SegmentEncoder&) = delete;

    // Opens everything for settings' canvas and writes the initialization segment.
    std::optional<AssetWriterError> open(const AssetWriterSettings& settings);

    // Encodes one picture at ptsMs on the output timeline (strictly increasing) that the
    // caller knows as time. An even-sized I420 picture is encoded from its own planes, not
    // copied; the encoder lets go of it as soon as libx264 has taken it in.
    std::optional<AssetWriterError> add(const std::shared_ptr<const PixelBuffer>& pixels,
                                        std::int64_t ptsMs, const MediaTime& time);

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

    I420Converter converter_;
    H264Encoder encoder_;
    FragmentMuxer muxer_;
    std::int64_t intervalMs_ = 2000;
    std::optional<std::int64_t> segmentStartMs_;  // pts of the open segment's first picture
    std::deque<InFlight> inFlight_;               // pictures sent to the encoder, not yet muxed
    bool initializationHandedOut_ = false;
    std::vector<EncodedSegment> ready_;
};

}  // namespace tovik::encoder
