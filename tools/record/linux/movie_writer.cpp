#include "tools/record/linux/movie_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "backends/linux/encoder/ffmpeg_error.h"
#include "tools/record/linux/av_packet_ptr.h"
#include "tools/record/linux/file_access.h"
#include "tools/record/mov_text.h"
#include "tools/record/track_removal.h"

namespace tovik::record {

namespace {

constexpr int ioBufferBytes = 64 * 1024;
constexpr AVRational milliseconds{1, 1000};

int writeCallback(void* opaque, std::uint8_t* bytes, int count) {
    return static_cast<MovieWriter*>(opaque)->writeBytes(bytes, count);
}

std::int64_t seekCallback(void* opaque, std::int64_t offset, int whence) {
    return static_cast<MovieWriter*>(opaque)->seekTo(offset, whence);
}

AVStream* addStream(AVFormatContext* format, AVRational timeBase) {
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (stream) stream->time_base = timeBase;
    return stream;
}

}  // namespace

int MovieWriter::writeBytes(const std::uint8_t* bytes, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t written =
            ::write(descriptor_, bytes + done, static_cast<std::size_t>(count - done));
        if (written < 0) {
            if (errno == EINTR) continue;
            writeErrno_ = errno;
            return AVERROR(errno);
        }
        done += static_cast<int>(written);
    }
    bytesWritten_ += static_cast<std::uint64_t>(count);
    return count;
}

std::int64_t MovieWriter::seekTo(std::int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(descriptor_, &info) == 0 ? static_cast<std::int64_t>(info.st_size)
                                                : AVERROR(errno);
    }
    const off_t position = ::lseek(descriptor_, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

std::variant<std::unique_ptr<MovieWriter>, std::string> MovieWriter::open(
    int descriptor, const MovieTracks& tracks) {
    encoder::silenceFfmpegLog();
    std::unique_ptr<MovieWriter> writer(new MovieWriter(descriptor));
    if (avformat_alloc_output_context2(&writer->format_, nullptr, "mp4", nullptr) < 0) {
        return std::string("FFmpeg has no MP4 muxer");
    }
    AVFormatContext* format = writer->format_;
    if (tracks.video) {
        AVStream* stream = addStream(format, milliseconds);
        if (!stream || avcodec_parameters_copy(stream->codecpar, tracks.video) < 0) {
            return std::string("out of memory");
        }
        stream->codecpar->codec_tag = 0;
        writer->videoIndex_ = stream->index;
    }
    for (const AudioTrack& audio : tracks.audio) {
        AVStream* stream = addStream(format, AVRational{1, audio.parameters->sample_rate});
        if (!stream || avcodec_parameters_copy(stream->codecpar, audio.parameters) < 0) {
            return std::string("out of memory");
        }
        if (!audio.name.empty()) av_dict_set(&stream->metadata, "handler_name", audio.name.c_str(), 0);
        // The first audio track is the one players play; the others are there to choose.
        stream->disposition = writer->audioIndex_.empty() ? AV_DISPOSITION_DEFAULT : 0;
        writer->audioIndex_.push_back(stream->index);
        writer->audioSamples_.push_back(0);
    }
    if (tracks.captions) {
        AVStream* stream = addStream(format, milliseconds);
        if (!stream) return std::string("out of memory");
        const std::vector<std::uint8_t> description = movTextSampleDescription();
        stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        stream->codecpar->codec_id = AV_CODEC_ID_MOV_TEXT;
        stream->codecpar->extradata = static_cast<std::uint8_t*>(
            av_mallocz(description.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!stream->codecpar->extradata) return std::string("out of memory");
        std::memcpy(stream->codecpar->extradata, description.data(), description.size());
        stream->codecpar->extradata_size = static_cast<int>(description.size());
        av_dict_set(&stream->metadata, "language", "und", 0);
        av_dict_set(&stream->metadata, "handler_name", "Speakers", 0);
        writer->captionIndex_ = stream->index;
    }
    if (format->nb_streams == 0) return std::string("a recording needs at least one track");

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferBytes));
    writer->io_ = avio_alloc_context(buffer, ioBufferBytes, 1, writer.get(), nullptr,
                                     &writeCallback, &seekCallback);
    if (!buffer || !writer->io_) {
        if (!writer->io_) av_free(buffer);
        return std::string("out of memory");
    }
    format->pb = writer->io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    av_dict_set(&format->metadata, "encoder", "tovik-record", 0);

    AVDictionary* options = nullptr;
    // The moov first with the tracks only, fragments when cut() says so, each fragment's
    // sample offsets counted from its own moof.
    av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
    const int status = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (status < 0) {
        writer->fail("starting the MP4 file failed", status);
        return writer->error_;
    }
    if (avio_flush(writer->io_), writer->writeErrno_ != 0) {
        writer->fail("writing the MP4 file failed", AVERROR(writer->writeErrno_));
        return writer->error_;
    }
    return writer;
}

MovieWriter::~MovieWriter() {
    if (format_) avformat_free_context(format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool MovieWriter::fail(const std::string& what, int status) {
    failed_ = true;
    error_ = what + ": " +
             (writeErrno_ != 0 ? std::strerror(writeErrno_) : encoder::ffmpegErrorText(status));
    return false;
}

bool MovieWriter::write(AVPacket* packet, int index, std::int64_t timeMs, std::int64_t durationMs) {
    if (failed_) return false;
    const AVRational timeBase = format_->streams[index]->time_base;
    packet->stream_index = index;
    packet->pts = packet->dts = av_rescale_q(timeMs, milliseconds, timeBase);
    packet->duration = av_rescale_q(durationMs, milliseconds, timeBase);
    packet->pos = -1;
    if (const int status = av_write_frame(format_, packet); status < 0) {
        return fail("writing the MP4 file failed", status);
    }
    return true;
}

bool MovieWriter::writeVideo(AVPacket* packet, std::int64_t timeMs, std::int64_t durationMs) {
    if (videoIndex_ < 0) return true;
    ++videoSamples_;
    return write(packet, videoIndex_, timeMs, durationMs);
}

bool MovieWriter::writeAudio(std::size_t track, AVPacket* packet) {
    if (track >= audioIndex_.size() || failed_) return !failed_;
    ++audioSamples_[track];
    packet->stream_index = audioIndex_[track];
    packet->pos = -1;
    if (const int status = av_write_frame(format_, packet); status < 0) {
        return fail("writing the MP4 file failed", status);
    }
    return true;
}

bool MovieWriter::writeCaption(const Caption& caption) {
    if (captionIndex_ < 0 || caption.endMs <= caption.startMs) return !failed_;
    if (!caption.text.empty()) ++captionSamples_;
    captionEndMs_ = caption.endMs;
    const std::vector<std::uint8_t> sample = movTextSample(caption.text);
    PacketPtr packet = makePacket();
    if (!packet || av_new_packet(packet.get(), static_cast<int>(sample.size())) < 0) {
        failed_ = true;
        error_ = "out of memory";
        return false;
    }
    std::memcpy(packet->data, sample.data(), sample.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    return write(packet.get(), captionIndex_, caption.startMs, caption.endMs - caption.startMs);
}

bool MovieWriter::endCaptions(std::int64_t endMs) {
    if (captionIndex_ < 0 || endMs < captionEndMs_) return !failed_;
    return writeCaption(Caption{"", endMs, endMs + 1});
}

bool MovieWriter::cut() {
    if (failed_) return false;
    if (const int status = av_write_frame(format_, nullptr); status < 0) {
        return fail("writing the MP4 file failed", status);
    }
    avio_flush(io_);
    if (writeErrno_ != 0) return fail("writing the MP4 file failed", AVERROR(writeErrno_));
    if (::fdatasync(descriptor_) != 0 && errno != EINVAL) {
        writeErrno_ = errno;
        return fail("writing the MP4 file to disk failed", AVERROR(writeErrno_));
    }
    return true;
}

bool MovieWriter::finish() {
    if (failed_) return false;
    if (const int status = av_write_trailer(format_); status < 0) {
        return fail("ending the MP4 file failed", status);
    }
    avio_flush(io_);
    if (writeErrno_ != 0) return fail("ending the MP4 file failed", AVERROR(writeErrno_));
    // Tracks are numbered from 1 in the order they were added.
    std::vector<std::uint32_t> empty;
    if (videoIndex_ >= 0 && videoSamples_ == 0)
        empty.push_back(static_cast<std::uint32_t>(videoIndex_ + 1));
    for (std::size_t track = 0; track < audioIndex_.size(); ++track) {
        if (audioSamples_[track] == 0)
            empty.push_back(static_cast<std::uint32_t>(audioIndex_[track] + 1));
    }
    if (captionIndex_ >= 0 && captionSamples_ == 0) {
        empty.push_back(static_cast<std::uint32_t>(captionIndex_ + 1));
    }
    DescriptorFile file(descriptor_);
    if (std::optional<std::string> problem = dropTracks(file, empty)) {
        failed_ = true;
        error_ = "taking the empty tracks out of the MP4 file failed: " + *problem;
        return false;
    }
    if (::fdatasync(descriptor_) != 0 && errno != EINVAL) {
        writeErrno_ = errno;
        return fail("writing the MP4 file to disk failed", AVERROR(writeErrno_));
    }
    return true;
}

}  // namespace tovik::record
