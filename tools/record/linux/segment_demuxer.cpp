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

// The initialization segment followed by at most one media segment, as one seekable file.
struct TwoParts {
    std::span<const std::uint8_t> first;
    std::span<const std::uint8_t> second;
    std::int64_t position = 0;

    std::int64_t size() const { return static_cast<std::int64_t>(first.size() + second.size()); }

    static int read(void* opaque, std::uint8_t* into, int wanted) {
        auto& file = *static_cast<TwoParts*>(opaque);
        int done = 0;
        while (done < wanted && file.position < file.size()) {
            const auto at = static_cast<std::size_t>(file.position);
            const bool inFirst = at < file.first.size();
            const std::span<const std::uint8_t> part = inFirst ? file.first : file.second;
            const std::size_t offset = inFirst ? at : at - file.first.size();
            const std::size_t take = std::min<std::size_t>(part.size() - offset,
                                                           static_cast<std::size_t>(wanted - done));
            std::memcpy(into + done, part.data() + offset, take);
            done += static_cast<int>(take);
            file.position += static_cast<std::int64_t>(take);
        }
        return done > 0 ? done : AVERROR_EOF;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& file = *static_cast<TwoParts*>(opaque);
        if (whence & AVSEEK_SIZE) return file.size();
        std::int64_t target = offset;
        if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) target += file.position;
        if ((whence & ~AVSEEK_FORCE) == SEEK_END) target += file.size();
        if (target < 0 || target > file.size()) return AVERROR(EINVAL);
        file.position = target;
        return target;
    }
};

// An opened demuxer over TwoParts, closed with its I/O context.
class OpenedInput {
  public:
    explicit OpenedInput(TwoParts& parts) : parts_(parts) {}
    ~OpenedInput() {
        avformat_close_input(&format_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    std::string open() {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferBytes));
        io_ = avio_alloc_context(buffer, ioBufferBytes, 0, &parts_, &TwoParts::read, nullptr,
                                 &TwoParts::seek);
        format_ = avformat_alloc_context();
        if (!buffer || !io_ || !format_) {
            if (!io_) av_free(buffer);
            return "out of memory";
        }
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        // A media segment's times come from its own decode time box, not from a count of
        // the samples before it (there are none in this little file).
        av_dict_set(&options, "use_tfdt", "1", 0);
        const int status =
            avformat_open_input(&format_, nullptr, av_find_input_format("mp4"), &options);
        av_dict_free(&options);
        if (status < 0) return "not an MP4 stream: " + encoder::ffmpegErrorText(status);
        if (format_->nb_streams != 1 ||
            format_->streams[0]->codecpar->codec_id != AV_CODEC_ID_H264) {
            return "not one H.264 track";
        }
        return "";
    }

    AVFormatContext* format() const { return format_; }

  private:
    TwoParts& parts_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

}  // namespace

std::variant<std::unique_ptr<SegmentDemuxer>, std::string> SegmentDemuxer::create(
    std::vector<std::uint8_t> init) {
    encoder::silenceFfmpegLog();
    std::unique_ptr<SegmentDemuxer> made(new SegmentDemuxer());
    made->init_ = std::move(init);
    TwoParts parts{made->init_, {}};
    OpenedInput input(parts);
    if (std::string problem = input.open(); !problem.empty()) {
        return "the initialization segment is " + problem;
    }
    made->parameters_ = avcodec_parameters_alloc();
    if (!made->parameters_ ||
        avcodec_parameters_copy(made->parameters_, input.format()->streams[0]->codecpar) < 0) {
        return std::string("out of memory");
    }
    made->parameters_->codec_tag = 0;
    return made;
}

SegmentDemuxer::~SegmentDemuxer() { avcodec_parameters_free(&parameters_); }

std::variant<std::vector<SegmentPicture>, std::string> SegmentDemuxer::pictures(
    std::span<const std::uint8_t> media) const {
    TwoParts parts{init_, media};
    OpenedInput input(parts);
    if (std::string problem = input.open(); !problem.empty()) return "the segment is " + problem;
    const AVRational timeBase = input.format()->streams[0]->time_base;
    const double msPerTick = 1000.0 * av_q2d(timeBase);
    std::vector<SegmentPicture> pictures;
    for (;;) {
        PacketPtr packet = makePacket();
        const int status = av_read_frame(input.format(), packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) return "reading the segment failed: " + encoder::ffmpegErrorText(status);
        if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
        if (packet->pts == AV_NOPTS_VALUE)
            return std::string("a picture of the segment has no time");
        SegmentPicture picture;
        picture.ptsMs = static_cast<double>(packet->pts) * msPerTick;
        picture.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        picture.packet = std::move(packet);
        pictures.push_back(std::move(picture));
    }
    if (pictures.empty()) return std::string("the segment holds no picture");
    return pictures;
}

}  // namespace tovik::record
