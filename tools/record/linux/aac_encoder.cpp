#include "tools/record/linux/aac_encoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include "backends/linux/encoder/ffmpeg_error.h"

namespace tovik::record {

std::variant<std::unique_ptr<AacEncoder>, std::string> AacEncoder::create() {
    encoder::silenceFfmpegLog();
    std::unique_ptr<AacEncoder> made(new AacEncoder());
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return std::string("FFmpeg has no AAC encoder");
    made->context_ = avcodec_alloc_context3(codec);
    made->parameters_ = avcodec_parameters_alloc();
    made->frame_ = av_frame_alloc();
    if (!made->context_ || !made->parameters_ || !made->frame_) return std::string("out of memory");
    AVCodecContext* context = made->context_;
    context->sample_rate = sampleRate;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&context->ch_layout, 1);
    context->bit_rate = bitRate;
    context->time_base = AVRational{1, sampleRate};
    // The MP4 muxer wants the decoder configuration in the sample description.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // FFmpeg's fast quantizer search rather than its two-loop one: on mono speech at this
    // rate it costs half the CPU and leaves less noise (41 against 28 dB of signal to
    // noise on an espeak-ng voice), and three tracks are encoded at once.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    const int status = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
        return "opening the AAC encoder failed: " + encoder::ffmpegErrorText(status);
    }
    avcodec_parameters_from_context(made->parameters_, context);
    made->frameSize_ = context->frame_size > 0 ? context->frame_size : 1024;
    made->priming_ = context->initial_padding;

    AVFrame* frame = made->frame_;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = sampleRate;
    frame->nb_samples = made->frameSize_;
    av_channel_layout_default(&frame->ch_layout, 1);
    if (const int status = av_frame_get_buffer(frame, 0); status < 0) {
        return "allocating an audio frame failed: " + encoder::ffmpegErrorText(status);
    }
    return made;
}

AacEncoder::~AacEncoder() {
    av_frame_free(&frame_);
    avcodec_parameters_free(&parameters_);
    avcodec_free_context(&context_);
}

bool AacEncoder::add(std::span<const float> samples, std::vector<PacketPtr>& packets) {
    while (!samples.empty()) {
        if (filled_ == 0 && av_frame_make_writable(frame_) < 0) {
            error_ = "the audio frame cannot be written";
            return false;
        }
        const auto take =
            std::min<std::size_t>(samples.size(), static_cast<std::size_t>(frameSize_ - filled_));
        std::memcpy(reinterpret_cast<float*>(frame_->data[0]) + filled_, samples.data(),
                    take * sizeof(float));
        filled_ += static_cast<int>(take);
        samples = samples.subspan(take);
        if (filled_ == frameSize_ && !sendFrame(frameSize_, packets)) return false;
    }
    return true;
}

bool AacEncoder::addSilence(std::int64_t count, std::vector<PacketPtr>& packets) {
    static const std::vector<float> zeros(4096, 0.0f);
    while (count > 0) {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(count, zeros.size()));
        if (!add({zeros.data(), take}, packets)) return false;
        count -= static_cast<std::int64_t>(take);
    }
    return true;
}

bool AacEncoder::sendFrame(int samples, std::vector<PacketPtr>& packets) {
    frame_->nb_samples = samples;
    frame_->pts = samplesIn_;
    samplesIn_ += samples;
    filled_ = 0;
    if (const int status = avcodec_send_frame(context_, frame_); status < 0) {
        error_ = "AAC encoding failed: " + encoder::ffmpegErrorText(status);
        return false;
    }
    frame_->nb_samples = frameSize_;
    return receive(packets);
}

bool AacEncoder::receive(std::vector<PacketPtr>& packets) {
    for (;;) {
        PacketPtr packet = makePacket();
        const int status = avcodec_receive_packet(context_, packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) {
            error_ = "AAC encoding failed: " + encoder::ffmpegErrorText(status);
            return false;
        }
        // The first packet carries the priming at a negative time; the track starts with it.
        packet->pts += priming_;
        packet->dts += priming_;
        packets.push_back(std::move(packet));
    }
}

bool AacEncoder::finish(std::vector<PacketPtr>& packets) {
    if (filled_ > 0 && !sendFrame(filled_, packets)) return false;
    if (const int status = avcodec_send_frame(context_, nullptr);
        status < 0 && status != AVERROR_EOF) {
        error_ = "AAC encoding failed: " + encoder::ffmpegErrorText(status);
        return false;
    }
    return receive(packets);
}

}  // namespace tovik::record
