#include "tools/record/linux/segment_demuxer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "backends/linux/encoder/ffmpeg_error.h"

namespace tovik::record {

namespace {

constexpr int ioBufferBytes = 32 * 1024;

// The initialization segment as a seekable file for FFmpeg's reader.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    std::int64_t position = 0;

    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }

    static int read(void* opaque, std::uint8_t* into, int wanted) {
        auto& file = *static_cast<MemoryFile*>(opaque);
        const std::int64_t left = file.size() - file.position;
        if (left <= 0) return AVERROR_EOF;
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(left, wanted));
        std::memcpy(into, file.bytes.data() + file.position, take);
        file.position += static_cast<std::int64_t>(take);
        return static_cast<int>(take);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& file = *static_cast<MemoryFile*>(opaque);
        if (whence & AVSEEK_SIZE) return file.size();
        std::int64_t target = offset;
        if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) target += file.position;
        if ((whence & ~AVSEEK_FORCE) == SEEK_END) target += file.size();
        if (target < 0 || target > file.size()) return AVERROR(EINVAL);
        file.position = target;
        return target;
    }
};

// An opened demuxer over a MemoryFile, closed with its I/O context.
class OpenedInput {
  public:
    explicit OpenedInput(MemoryFile& file) : file_(file) {}
    ~OpenedInput() {
        avformat_close_input(&format_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    std::string open() {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferBytes));
        io_ = avio_alloc_context(buffer, ioBufferBytes, 0, &file_, &MemoryFile::read, nullptr,
                                 &MemoryFile::seek);
        format_ = avformat_alloc_context();
        if (!buffer || !io_ || !format_) {
            if (!io_) av_free(buffer);
            return "out of memory";
        }
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        const int status =
            avformat_open_input(&format_, nullptr, av_find_input_format("mp4"), nullptr);
        if (status < 0) return "not an MP4 stream: " + encoder::ffmpegErrorText(status);
        if (format_->nb_streams != 1 ||
            format_->streams[0]->codecpar->codec_id != AV_CODEC_ID_H264) {
            return "not one H.264 track";
        }
        return "";
    }

    AVFormatContext* format() const { return format_; }

  private:
    MemoryFile& file_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

}  // namespace

std::variant<std::unique_ptr<SegmentDemuxer>, std::string> SegmentDemuxer::create(
    std::vector<std::uint8_t> init) {
    encoder::silenceFfmpegLog();
    std::unique_ptr<SegmentDemuxer> made(new SegmentDemuxer());
    MemoryFile file{init};
    OpenedInput input(file);
    if (std::string problem = input.open(); !problem.empty()) {
        return "the initialization segment is " + problem;
    }
    const AVStream* stream = input.format()->streams[0];
    made->parameters_ = avcodec_parameters_alloc();
    if (!made->parameters_ || avcodec_parameters_copy(made->parameters_, stream->codecpar) < 0) {
        return std::string("out of memory");
    }
    made->parameters_->codec_tag = 0;
    made->msPerTick_ = 1000.0 * av_q2d(stream->time_base);
    // The track's sample defaults; FFmpeg numbers the stream by its track id.
    const std::vector<TrackDefaults> defaults = trackDefaults(init);
    for (const TrackDefaults& track : defaults) {
        if (track.trackId == static_cast<std::uint32_t>(stream->id) || defaults.size() == 1) {
            made->track_ = track;
        }
    }
    if (made->track_.trackId == 0) return std::string("the initialization segment has no trex box");
    return made;
}

SegmentDemuxer::~SegmentDemuxer() { avcodec_parameters_free(&parameters_); }

std::variant<std::vector<SegmentPicture>, std::string> SegmentDemuxer::pictures(
    std::vector<std::uint8_t> media) const {
    auto found = fragmentSamples(media, track_);
    if (auto* problem = std::get_if<std::string>(&found))
        return "the segment is unreadable: " + *problem;
    const auto& samples = std::get<std::vector<FragmentSample>>(found);

    // One buffer owns the segment's bytes; every picture refers to it.
    auto* owned = new std::vector<std::uint8_t>(std::move(media));
    AVBufferRef* shared = av_buffer_create(
        owned->data(), owned->size(),
        [](void* opaque, std::uint8_t*) { delete static_cast<std::vector<std::uint8_t>*>(opaque); },
        owned, AV_BUFFER_FLAG_READONLY);
    if (!shared) {
        delete owned;
        return std::string("out of memory");
    }
    std::vector<SegmentPicture> pictures;
    pictures.reserve(samples.size());
    for (const FragmentSample& sample : samples) {
        PacketPtr packet = makePacket();
        if (!packet || !(packet->buf = av_buffer_ref(shared))) {
            av_buffer_unref(&shared);
            return std::string("out of memory");
        }
        packet->data = owned->data() + sample.offset;
        packet->size = static_cast<int>(sample.size);
        packet->pts = sample.presentationTime;
        packet->dts = sample.decodeTime;
        packet->duration = sample.duration;
        if (sample.key) packet->flags |= AV_PKT_FLAG_KEY;
        SegmentPicture picture;
        picture.ptsMs = static_cast<double>(sample.presentationTime) * msPerTick_;
        picture.key = sample.key;
        picture.packet = std::move(packet);
        pictures.push_back(std::move(picture));
    }
    av_buffer_unref(&shared);
    return pictures;
}

}  // namespace tovik::record
