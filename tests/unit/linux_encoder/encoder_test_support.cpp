#include "encoder_test_support.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tovik::test {

std::shared_ptr<PixelBuffer> solidPicture(std::int32_t width, std::int32_t height, Rgb colour,
                                          PixelBuffer::Format format) {
    auto picture = std::make_shared<PixelBuffer>();
    picture->format = format;
    picture->width = width;
    picture->height = height;
    const std::uint8_t bgrx[4] = {static_cast<std::uint8_t>(colour.b),
                                  static_cast<std::uint8_t>(colour.g),
                                  static_cast<std::uint8_t>(colour.r), 0};
    if (format == PixelBuffer::Format::bgrx) {
        picture->bytes.resize(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < picture->bytes.size(); i += 4) {
            std::copy(bgrx, bgrx + 4, picture->bytes.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return picture;
    }
    // The colour's Y, U and V from a 2x2 block, then planes filled with them.
    std::uint8_t block[16];
    for (int i = 0; i < 4; ++i) std::copy(bgrx, bgrx + 4, block + 4 * i);
    std::uint8_t y[4], u = 0, v = 0;
    libyuv::ARGBToI420(block, 8, y, 2, &u, 1, &v, 1, 2, 2);
    const I420Layout layout{width, height};
    picture->bytes.assign(layout.lumaSize(), y[0]);
    picture->bytes.insert(picture->bytes.end(), layout.chromaSize(), u);
    picture->bytes.insert(picture->bytes.end(), layout.chromaSize(), v);
    return picture;
}

void CollectingDelegate::didOutputSegmentData(std::span<const std::byte> data,
                                              AssetSegmentType type,
                                              const std::optional<AssetSegmentReport>& report) {
    std::unique_lock lock(mutex_);
    ++callsBegun_;
    if (++inside_ > 1) overlapped_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    segments_.push_back(DeliveredSegment{std::vector<std::uint8_t>(bytes, bytes + data.size()),
                                         type, report, std::this_thread::get_id()});
    --inside_;
}

std::vector<DeliveredSegment> CollectingDelegate::segments() {
    std::lock_guard lock(mutex_);
    return segments_;
}

bool CollectingDelegate::callsOverlapped() {
    std::lock_guard lock(mutex_);
    return overlapped_;
}

void CollectingDelegate::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void CollectingDelegate::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

void CollectingDelegate::waitForCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return callsBegun_ >= count; });
}

namespace {

struct Closer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::filesystem::path path;
    ~Closer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

void takeFrames(AVCodecContext* codec, AVFrame* frame, AVRational timeBase, DecodedVideo& video) {
    std::vector<std::uint8_t> argb;
    while (avcodec_receive_frame(codec, frame) == 0) {
        if (video.seconds.empty()) {
            video.firstFrameIsKey = frame->key_frame != 0 && frame->pict_type == AV_PICTURE_TYPE_I;
        }
        video.width = frame->width;
        video.height = frame->height;
        video.seconds.push_back(static_cast<double>(frame->best_effort_timestamp) * timeBase.num /
                                timeBase.den);
        argb.resize(static_cast<std::size_t>(frame->width) * frame->height * 4);
        libyuv::I420ToARGB(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                           frame->data[2], frame->linesize[2], argb.data(), frame->width * 4,
                           frame->width, frame->height);
        const std::size_t centre =
            (static_cast<std::size_t>(frame->height / 2) * frame->width + frame->width / 2) * 4;
        video.centres.push_back(Rgb{argb[centre + 2], argb[centre + 1], argb[centre]});
        av_frame_unref(frame);
    }
}

// NAL units of a coded slice (types 1 and 5) in a packet of 4-byte length-prefixed units.
int codedSlices(const AVPacket& packet) {
    int slices = 0;
    for (int offset = 0; offset + 5 <= packet.size;) {
        const std::uint32_t length = (std::uint32_t{packet.data[offset]} << 24) |
                                     (std::uint32_t{packet.data[offset + 1]} << 16) |
                                     (std::uint32_t{packet.data[offset + 2]} << 8) |
                                     packet.data[offset + 3];
        const int type = packet.data[offset + 4] & 0x1f;
        if (type == 1 || type == 5) ++slices;
        offset += 4 + static_cast<int>(length);
    }
    return slices;
}

}  // namespace

DecodedVideo decode(const std::vector<std::uint8_t>& mp4) {
    DecodedVideo video;
    Closer closer;
    closer.path = std::filesystem::temp_directory_path() /
                  ("tovik-encoder-test-" + std::to_string(::getpid()) + "-" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(&video)) + ".mp4");
    {
        std::ofstream file(closer.path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(mp4.data()),
                   static_cast<std::streamsize>(mp4.size()));
    }
    if (avformat_open_input(&closer.format, closer.path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(closer.format, nullptr) < 0 || closer.format->nb_streams != 1) {
        video.error = "not a readable one-track MPEG-4 stream";
        return video;
    }
    const AVStream* stream = closer.format->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    closer.codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (closer.codec == nullptr ||
        avcodec_parameters_to_context(closer.codec, stream->codecpar) < 0 ||
        avcodec_open2(closer.codec, decoder, nullptr) < 0) {
        video.error = "no decoder for the track";
        return video;
    }
    closer.packet = av_packet_alloc();
    closer.frame = av_frame_alloc();
    bool first = true;
    while (av_read_frame(closer.format, closer.packet) == 0) {
        if (first) {
            video.firstPacketIsKey = (closer.packet->flags & AV_PKT_FLAG_KEY) != 0;
            first = false;
        }
        video.slices.push_back(codedSlices(*closer.packet));
        const int sent = avcodec_send_packet(closer.codec, closer.packet);
        av_packet_unref(closer.packet);
        if (sent < 0) {
            video.error = "a packet did not decode";
            return video;
        }
        takeFrames(closer.codec, closer.frame, stream->time_base, video);
    }
    avcodec_send_packet(closer.codec, nullptr);
    takeFrames(closer.codec, closer.frame, stream->time_base, video);
    // The track's duration as the demuxer added it up from the fragments' sample
    // durations (a demuxed packet's own duration is a guess for the last one).
    video.durationSeconds =
        static_cast<double>(stream->duration) * stream->time_base.num / stream->time_base.den;
    return video;
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

std::size_t settleThreadCount(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t seen = threadCount();
    while (seen > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = threadCount();
    }
    return seen;
}

}  // namespace tovik::test
