#include "movie_fixtures.h"

#include <stdlib.h>

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace tovik::record::test {

namespace {

struct Collected {
    std::vector<std::vector<std::uint8_t>> chunks{{}};
};

int collect(void* opaque, std::uint8_t* bytes, int count) {
    auto& collected = *static_cast<Collected*>(opaque);
    collected.chunks.back().insert(collected.chunks.back().end(), bytes, bytes + count);
    return count;
}

void check(int status, const char* what) {
    if (status < 0) throw std::runtime_error(what);
}

}  // namespace

std::vector<inspect::SegmentRecord> windowTapRecords(int pictures, int picturesPerSegment,
                                                     std::int64_t firstWallMs,
                                                     std::int64_t intervalMs) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = 64;
    encoder->height = 64;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 1000};
    encoder->max_b_frames = 0;
    encoder->gop_size = 1000;
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
    av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    av_opt_set(encoder->priv_data, "forced-idr", "1", 0);
    check(avcodec_open2(encoder, codec, nullptr), "open libx264");

    Collected collected;
    AVFormatContext* muxer = nullptr;
    check(avformat_alloc_output_context2(&muxer, nullptr, "mp4", nullptr), "muxer");
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(4096));
    muxer->pb = avio_alloc_context(buffer, 4096, 1, &collected, nullptr, &collect, nullptr);
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof+skip_trailer", 0);
    check(avformat_write_header(muxer, &options), "header");
    av_dict_free(&options);
    avio_flush(muxer->pb);
    collected.chunks.emplace_back();

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = frame->height = 64;
    check(av_frame_get_buffer(frame, 0), "frame");
    AVPacket* packet = av_packet_alloc();
    AVPacket* held = av_packet_alloc();
    bool holding = false;
    auto write = [&](AVPacket* next) {
        // Each packet lasts until the next one (the window tap holds one back likewise).
        if (holding) {
            held->duration = next ? next->pts - held->pts : intervalMs;
            if (held->flags & AV_PKT_FLAG_KEY && held->pts > 0) {
                av_write_frame(muxer, nullptr);
                avio_flush(muxer->pb);
                collected.chunks.emplace_back();
            }
            av_packet_rescale_ts(held, encoder->time_base, stream->time_base);
            check(av_write_frame(muxer, held), "write");
            av_packet_unref(held);
        }
        holding = next != nullptr;
        if (next) av_packet_move_ref(held, next);
    };
    for (int i = 0; i <= pictures; ++i) {
        if (i < pictures) {
            av_frame_make_writable(frame);
            std::memset(frame->data[0], 16 + (i * 40) % 200,
                        static_cast<std::size_t>(frame->linesize[0]) * 64);
            std::memset(frame->data[1], 128, static_cast<std::size_t>(frame->linesize[1]) * 32);
            std::memset(frame->data[2], 128, static_cast<std::size_t>(frame->linesize[2]) * 32);
            frame->pts = i * intervalMs;
            frame->pict_type =
                i % picturesPerSegment == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            check(avcodec_send_frame(encoder, frame), "encode");
        } else {
            avcodec_send_frame(encoder, nullptr);
        }
        while (avcodec_receive_packet(encoder, packet) == 0) write(packet);
    }
    write(nullptr);
    av_write_frame(muxer, nullptr);
    avio_flush(muxer->pb);

    std::vector<inspect::SegmentRecord> records;
    for (std::size_t i = 0; i < collected.chunks.size(); ++i) {
        if (collected.chunks[i].empty()) continue;
        inspect::SegmentRecord record;
        record.type = records.empty() ? inspect::segmentTypeInit : inspect::segmentTypeMedia;
        record.sequence = static_cast<std::uint32_t>(records.size());
        const std::int64_t firstPicture =
            records.empty() ? 0
                            : static_cast<std::int64_t>(records.size() - 1) * picturesPerSegment;
        record.wallClockMs = firstWallMs + firstPicture * intervalMs;
        record.payload = std::move(collected.chunks[i]);
        records.push_back(std::move(record));
    }
    av_packet_free(&packet);
    av_packet_free(&held);
    av_frame_free(&frame);
    av_freep(&muxer->pb->buffer);
    avio_context_free(&muxer->pb);
    avformat_free_context(muxer);
    avcodec_free_context(&encoder);
    return records;
}

ProbedMovie probe(const std::string& path) {
    ProbedMovie movie;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        movie.error = "cannot open";
        return movie;
    }
    movie.streams.resize(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        movie.streams[i].codec = avcodec_get_name(format->streams[i]->codecpar->codec_id);
        if (const AVDictionaryEntry* handler =
                av_dict_get(format->streams[i]->metadata, "handler_name", nullptr, 0)) {
            movie.streams[i].handler = handler->value;
        }
        movie.streams[i].isDefault = (format->streams[i]->disposition & AV_DISPOSITION_DEFAULT) != 0;
    }
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int status = av_read_frame(format, packet);
        if (status == AVERROR_EOF) break;
        if (status < 0) {
            movie.error = "read failed";
            break;
        }
        ProbedStream& stream = movie.streams[static_cast<std::size_t>(packet->stream_index)];
        const double timeBase = av_q2d(format->streams[packet->stream_index]->time_base);
        const double start = static_cast<double>(packet->pts) * timeBase;
        if (stream.packets == 0) stream.startSeconds = start;
        stream.endSeconds =
            std::max(stream.endSeconds, start + static_cast<double>(packet->duration) * timeBase);
        stream.packetSeconds.push_back(start);
        ++stream.packets;
        av_packet_unref(packet);
    }
    // The demuxer gives the last packet of a fragment no duration; the track's own
    // duration counts it.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* found = format->streams[i];
        if (found->duration > 0 && found->start_time != AV_NOPTS_VALUE) {
            const double end =
                static_cast<double>(found->start_time + found->duration) * av_q2d(found->time_base);
            movie.streams[i].endSeconds = std::max(movie.streams[i].endSeconds, end);
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return movie;
}

std::vector<float> decodeSound(const std::string& path, int track) {
    std::vector<float> samples;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return samples;
    avformat_find_stream_info(format, nullptr);
    const int index = track >= 0 ? track
                                 : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return samples;
    }
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const auto* data = reinterpret_cast<const float*>(frame->data[0]);
            samples.insert(samples.end(), data, data + frame->nb_samples);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return samples;
}

std::string temporaryDirectory() {
    char pattern[] = "/tmp/tovik-record-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    return pattern;
}

}  // namespace tovik::record::test
