#include "backends/linux/encoder/h264_encoder.h"

#include "backends/linux/encoder/ffmpeg_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace tovik::encoder {

H264Tuning tuningFor(EncoderEffort effort) {
    H264Tuning tuning;
    tuning.wideMotionSearch =
        effort == EncoderEffort::textFriendly || effort == EncoderEffort::twoCores;
    if (effort == EncoderEffort::twoCores || effort == EncoderEffort::cheapSearchTwoCores) {
        tuning.threads = 2;
    }
    return tuning;
}

H264Encoder::~H264Encoder() {
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

std::optional<AssetWriterError> H264Encoder::open(std::int32_t width, std::int32_t height,
                                                  const H264Tuning& tuning) {
    silenceFfmpegLog();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        return ffmpegError("H.264 encoder libx264 is not available", AVERROR_ENCODER_NOT_FOUND);
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (context_ == nullptr || packet_ == nullptr) {
        return ffmpegError("cannot allocate the H.264 encoder", AVERROR(ENOMEM));
    }
    context_->width = width;
    context_->height = height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->time_base = AVRational{1, 1000};
    // A rate hint for the rate control; the pictures' own times rule (variable rate).
    context_->framerate = AVRational{30, 1};
    context_->max_b_frames = 0;
    context_->thread_count = tuning.threads;
    // Slices, not frames, per thread: frame threads would hold pictures back.
    context_->thread_type = FF_THREAD_SLICE;
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // What libyuv's ARGBToI420 produces.
    context_->colorspace = AVCOL_SPC_SMPTE170M;
    context_->color_range = AVCOL_RANGE_MPEG;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set_int(&options, "crf", tuning.crf, 0);
    if (tuning.wideMotionSearch) {
        av_dict_set(&options, "x264-params", "me=umh:merange=64", 0);
    }
    const int status = avcodec_open2(context_, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
        return ffmpegError("cannot open the H.264 encoder", status);
    }
    return std::nullopt;
}

std::span<const std::uint8_t> H264Encoder::parameterSets() const {
    if (context_ == nullptr || context_->extradata == nullptr) {
        return {};
    }
    return {context_->extradata, static_cast<std::size_t>(context_->extradata_size)};
}

std::optional<AssetWriterError> H264Encoder::encode(AVFrame& frame, std::int64_t ptsMs, bool key,
                                                    const PacketSink& sink) {
    frame.pts = ptsMs;
    frame.pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    return send(&frame, sink);
}

std::optional<AssetWriterError> H264Encoder::flush(const PacketSink& sink) {
    return send(nullptr, sink);
}

std::optional<AssetWriterError> H264Encoder::send(const AVFrame* frame, const PacketSink& sink) {
    if (const int status = avcodec_send_frame(context_, frame); status < 0) {
        return ffmpegError("H.264 encoding failed", status);
    }
    for (;;) {
        const int status = avcodec_receive_packet(context_, packet_);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return std::nullopt;
        }
        if (status < 0) {
            return ffmpegError("H.264 encoding failed", status);
        }
        std::optional<AssetWriterError> failure = sink(*packet_);
        av_packet_unref(packet_);
        if (failure) {
            return failure;
        }
    }
}

}  // namespace tovik::encoder
