#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tools/record/fragment_samples.h"
#include "tools/record/linux/av_packet_ptr.h"

struct AVCodecParameters;

namespace tovik::record {

// One picture of a media segment, as the window tap encoded it.
struct SegmentPicture {
    PacketPtr packet;    // the H.264 access unit, length-prefixed as in the MP4; its bytes
                         // are the segment's own (shared by the segment's pictures)
    double ptsMs = 0.0;  // presentation time on the stream's own clock
    bool key = false;
};

// Reads the window tap's fragmented MP4 without decoding: the initialization segment gives
// the video track's format (read by FFmpeg) and its time scale; each media segment's
// fragment boxes give its pictures, which stay in the segment's bytes (nothing copied).
class SegmentDemuxer {
  public:
    static std::variant<std::unique_ptr<SegmentDemuxer>, std::string> create(
        std::vector<std::uint8_t> init);
    ~SegmentDemuxer();
    SegmentDemuxer(const SegmentDemuxer&) = delete;
    SegmentDemuxer& operator=(const SegmentDemuxer&) = delete;

    // The H.264 track's format (extradata, picture size) for the recording's video track.
    const AVCodecParameters* parameters() const { return parameters_; }

    // The pictures of one media segment in decoding order, or why it could not be read.
    // The pictures hold on to the segment's bytes.
    std::variant<std::vector<SegmentPicture>, std::string> pictures(
        std::vector<std::uint8_t> media) const;

  private:
    SegmentDemuxer() = default;

    AVCodecParameters* parameters_ = nullptr;
    TrackDefaults track_;
    double msPerTick_ = 1.0;
};

}  // namespace tovik::record
