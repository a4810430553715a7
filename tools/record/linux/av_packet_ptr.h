#pragma once
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
}

namespace tovik::record {

struct AvPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// An FFmpeg packet that frees itself.
using PacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;

inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

}  // namespace tovik::record
