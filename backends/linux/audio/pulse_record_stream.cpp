// The record stream on the recorded device's source, what it delivers and when each
// sample happened at the device. Everything here runs with the loop lock held.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "backends/linux/audio/pulse_audio_hardware.h"
#include "backends/linux/system/monotonic_clock.h"

namespace tovik {

void PulseAudioHardware::onStreamState(pa_stream* stream, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    hardware->loop_.signal();
    if (stream != hardware->stream_ || !hardware->delivering_) return;  // set-up: the waiting call reports it
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        // A followed device's stream: its rate may be asked now, and a cork can be lifted.
        if (hardware->corked_ && hardware->reportedRate_ == hardware->streamSpec_.rate) {
            hardware->uncork();
        }
        hardware->askOutputBuffer();
        hardware->notifyListener();
        return;
    }
    if (!isEnded(state)) return;
    hardware->streamDead_ = true;
    if (pa_context_get_state(hardware->context_) != PA_CONTEXT_READY) {
        hardware->markLost(hardware->contextError());
        return;
    }
    // The server is there but the device went away (or the stream could not start):
    // follow whatever the default device is now.
    if (++hardware->failedOpens_ > maxFailedOpens) {
        hardware->markLost(hardware->contextError());
        return;
    }
    hardware->followDefault();
}

void PulseAudioHardware::onOverflow(pa_stream* stream, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (stream != hardware->stream_ || !hardware->sampleClock_) return;
    hardware->flushGathered();  // placed before the loss
    hardware->sampleClock_->disrupt();
}

void PulseAudioHardware::onReadable(pa_stream* stream, std::size_t, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (stream == hardware->stream_) hardware->deliverAvailable();
}

// Runs with the loop lock held (libpulse holds it around every callback). No allocation,
// no logging: peek, gather, drop. What is gathered goes to the IO block when the loop has
// handled everything that arrived (flushGathered), when the buffer is full, or before a
// hole.
void PulseAudioHardware::deliverAvailable() {
    if (!delivering_ || !block_ || !sampleClock_ || stream_ == nullptr) return;
    const std::size_t frameBytes = pa_frame_size(&streamSpec_);
    const std::size_t channels = streamSpec_.channels;
    const std::size_t capacity = gather_.size() / channels;
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) break;
        if (data == nullptr) {
            // A hole: samples the server does not have. Nothing to deliver, and the
            // sample count no longer matches the time that passed.
            flushGathered();
            consumedFrames_ += bytes / frameBytes;
            pa_stream_drop(stream_);
            sampleClock_->disrupt();
            continue;
        }
        if (gathered_ == 0) {
            gatherReadNanos_ = static_cast<std::int64_t>(monotonicClockNanos());
            gatherFirstIndex_ = consumedFrames_;
            // A sample's capture instant is when it happened at the device: by the
            // server's latest account of which frame was recorded when, else by libpulse's
            // estimate (now minus the stream's latency: for a monitor the server's account
            // includes the sink's own, and a negative latency means samples the sink has
            // rendered but not yet played: they play that long after now).
            gatherFirstNanos_ = gatherReadNanos_;
            if (timingFresh()) {
                pa_usec_t latency = 0;
                int negative = 0;
                if (std::optional<std::int64_t> instant = serverInstant(consumedFrames_)) {
                    gatherFirstNanos_ = *instant;
                } else if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
                    const auto nanos = static_cast<std::int64_t>(latency) * 1000;
                    gatherFirstNanos_ =
                        negative != 0 ? gatherReadNanos_ + nanos : gatherReadNanos_ - nanos;
                }
            }
        }
        const auto* in = static_cast<const float*>(data);
        std::size_t frames = bytes / frameBytes;
        while (frames > 0) {
            const std::size_t piece = std::min(capacity - gathered_, frames);
            std::memcpy(gather_.data() + gathered_ * channels, in, piece * frameBytes);
            gathered_ += piece;
            in += piece * channels;
            frames -= piece;
            if (gathered_ == capacity) flushGathered();
        }
        consumedFrames_ += bytes / frameBytes;
        pa_stream_drop(stream_);
    }
}

bool PulseAudioHardware::timingFresh() {
    if (timingFresh_) return true;
    // The timing information a stream starts with was taken before anything was recorded:
    // figures interpolated from it are off by up to a few hundred ms for the first
    // half-second. Ask for a new one as soon as data flows, and re-anchor on it.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing != nullptr && timing->write_index_corrupt == 0 && timing->write_index > 0 &&
        outputBufferKnown_) {
        timingFresh_ = true;
        sampleClock_->disrupt();
        return true;
    }
    if (!timingRequested_) {
        timingRequested_ = true;
        // What the stream's output holds back grows once data flows (a source keeps what
        // it may rewind): an answer asked before then says nothing of it.
        outputBufferKnown_ = false;
        if (bufferQuery_ != nullptr) {
            bufferAskAgain_ = true;
        } else {
            askOutputBuffer();
        }
        if (pa_operation* update = pa_stream_update_timing_info(stream_, nullptr, nullptr)) {
            pa_operation_unref(update);
        }
    }
    return false;
}

std::optional<std::int64_t> PulseAudioHardware::serverInstant(std::uint64_t frame) {
    // The server's latest account, taken as it stands: libpulse's interpolation of it
    // (pa_stream_get_latency) smooths over several accounts and was seen to sit 5-12 ms
    // off for seconds when the machine was busy.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->write_index <= 0)
        return std::nullopt;
    // The server stamped its account with the wall clock: put the stamp on ours.
    const auto before = static_cast<double>(monotonicClockNanos());
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const auto after = static_cast<double>(monotonicClockNanos());
    const double wallNow = static_cast<double>(wall.tv_sec) * 1e9 + static_cast<double>(wall.tv_nsec);
    const double stamp = static_cast<double>(timing->timestamp.tv_sec) * 1e9 +
                         static_cast<double>(timing->timestamp.tv_usec) * 1e3;
    const double stampNanos = (before + after) / 2 - (wallNow - stamp);
    // At the stamp, the frame `write_index` had just been recorded into the stream; it
    // happened at the device the side's reading of the account before the stamp.
    const double rate = static_cast<double>(streamSpec_.rate);
    const auto written = static_cast<double>(static_cast<std::uint64_t>(timing->write_index) /
                                             pa_frame_size(&streamSpec_));
    // The account's source latency is the source's own and what is in transit; what the
    // stream's output on the server still held back was recorded before them.
    const double writtenAt = stampNanos - side_->frameAgeNanos(*timing) - outputBufferNanos_;
    const double next = (static_cast<double>(frame) - written) * 1e9 / rate;
    return static_cast<std::int64_t>(std::llround(writtenAt + next));
}

void PulseAudioHardware::askOutputBuffer() {
    if (!delivering_ || stream_ == nullptr || bufferQuery_ != nullptr) return;
    const std::uint32_t index = pa_stream_get_index(stream_);
    if (index == PA_INVALID_INDEX) return;
    bufferQuery_ = pa_context_get_source_output_info(context_, index, &onSourceOutputInfo, this);
}

void PulseAudioHardware::onSourceOutputInfo(pa_context*, const pa_source_output_info* info,
                                            int eol, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (eol == 0 && info != nullptr) {
        // An answer about a stream that was replaced meanwhile says nothing of this one.
        if (hardware->stream_ != nullptr && info->index == pa_stream_get_index(hardware->stream_)) {
            hardware->outputBufferNanos_ = static_cast<double>(info->buffer_usec) * 1e3;
            if (!hardware->bufferAskAgain_) hardware->outputBufferKnown_ = true;
        }
        return;
    }
    if (hardware->bufferQuery_ != nullptr) {
        pa_operation_unref(hardware->bufferQuery_);
        hardware->bufferQuery_ = nullptr;
    }
    if (hardware->bufferAskAgain_) {
        // Asked before data flowed: ask again now that it does.
        hardware->bufferAskAgain_ = false;
        hardware->askOutputBuffer();
        return;
    }
    // A server that has no answer leaves the figure at what the account alone says.
    hardware->outputBufferKnown_ = true;
}

void PulseAudioHardware::onOutputBufferTimer(pa_mainloop_api*, pa_time_event* event,
                                             const timeval*, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    hardware->askOutputBuffer();
    pa_context_rttime_restart(hardware->context_, event,
                              pa_rtclock_now() + outputBufferCheckMicros);
}

void PulseAudioHardware::flushPlaceable() {
    // The first samples of a stream wait (a loop turn or two) for a timing account taken
    // after data began to flow: placed by anything earlier, the count would start late
    // and step back once the account came. Only until the gather buffer is full.
    if (awaitingTiming_ && gathered_ > 0 && gathered_ < gather_.size() / streamSpec_.channels &&
        stream_ != nullptr && !timingFresh())
        return;
    flushGathered();
}

void PulseAudioHardware::flushGathered() {
    if (gathered_ == 0) return;
    awaitingTiming_ = false;
    if (stream_ != nullptr && timingFresh_) {
        // The latest account: it may have come while the samples were gathered.
        if (std::optional<std::int64_t> instant = serverInstant(gatherFirstIndex_)) {
            gatherFirstNanos_ = *instant;
        }
    }
    const std::size_t frames = gathered_;
    gathered_ = 0;
    if (!delivering_ || !block_ || !sampleClock_) return;
    // A monitor's samples reach us before they play, by up to the sink's latency: the
    // read bound only keeps wild figures out. A microphone's have all happened when read.
    const auto now = static_cast<std::int64_t>(monotonicClockNanos());
    const std::int64_t first =
        sampleClock_->place(frames, gatherFirstNanos_, now + side_->maxLeadNanos());
    handOver(frames, first);
    // Samples gathered after a full buffer continue where it ended.
    gatherFirstIndex_ += frames;
    gatherFirstNanos_ += static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 /
                                                   static_cast<double>(streamSpec_.rate));
}

void PulseAudioHardware::handOver(std::size_t frames, std::int64_t firstNanos) {
    failedOpens_ = 0;
    const AudioBuffer buffer{streamSpec_.channels,
                             static_cast<std::uint32_t>(frames * pa_frame_size(&streamSpec_)),
                             gather_.data()};
    const AudioBufferList list{1, &buffer};
    const AudioTimeStamp stamp{static_cast<std::uint64_t>(firstNanos),
                               kAudioTimeStampHostTimeValid};
    block_(list, stamp);
    deliveredUntilNanos_ =
        firstNanos + static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 /
                                               static_cast<double>(streamSpec_.rate));
}

OSStatus PulseAudioHardware::createStream() {
    pa_sample_spec spec = device_.spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    if (!pa_sample_spec_valid(&spec)) return PA_ERR_NOTSUPPORTED;
    const pa_channel_map* map =
        pa_channel_map_compatible(&device_.map, &spec) ? &device_.map : nullptr;
    stream_ = pa_stream_new(context_, aggregateName_.c_str(), &spec, map);
    if (stream_ == nullptr) return contextError();
    streamSpec_ = spec;
    gather_.assign(maxFramesPerCall * spec.channels, 0.0f);
    return PA_OK;
}

OSStatus PulseAudioHardware::connectStream(bool corked) {
    consumedFrames_ = 0;
    outputBufferNanos_ = 0;
    outputBufferKnown_ = false;
    timingFresh_ = false;
    timingRequested_ = false;
    bufferAskAgain_ = false;
    awaitingTiming_ = true;
    SampleClock clock(static_cast<double>(streamSpec_.rate), side_->clockTuning());
    // Instants never step back across streams; the time between them is a gap.
    if (deliveredUntilNanos_ > 0) clock.notBefore(deliveredUntilNanos_);
    sampleClock_.emplace(clock);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // every field: server's choice
    // Left to the server the record buffer would be about two seconds.
    attributes.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentMicros, &streamSpec_));
    // Never moved: a stream the server moved could record another device than the one
    // chosen here (a monitor's, to the microphone).
    auto flags = PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                 PA_STREAM_AUTO_TIMING_UPDATE;
    if (corked) flags |= PA_STREAM_START_CORKED;
    corked_ = corked;

    pa_stream_set_state_callback(stream_, &onStreamState, this);
    pa_stream_set_read_callback(stream_, &onReadable, this);
    pa_stream_set_overflow_callback(stream_, &onOverflow, this);
    if (pa_stream_connect_record(stream_, device_.recordFrom.c_str(), &attributes,
                                 static_cast<pa_stream_flags_t>(flags)) < 0) {
        return contextError();
    }
    return PA_OK;
}

void PulseAudioHardware::uncork() {
    corked_ = false;
    if (pa_operation* operation = pa_stream_cork(stream_, 0, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
}

void PulseAudioHardware::disconnectStream() {
    if (stream_ == nullptr) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) pa_stream_disconnect(stream_);
}

void PulseAudioHardware::detachStream() {
    if (stream_ == nullptr) return;
    disconnectStream();
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioHardware::stopDelivering() {
    gathered_ = 0;
    delivering_ = false;
    loop_.setPollInterval(0);
    if (context_ != nullptr) pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    if (query_ != nullptr) {
        pa_operation_cancel(query_);
        pa_operation_unref(query_);
        query_ = nullptr;
    }
    queryAgain_ = false;
    if (bufferQuery_ != nullptr) {
        pa_operation_cancel(bufferQuery_);
        pa_operation_unref(bufferQuery_);
        bufferQuery_ = nullptr;
    }
    if (bufferTimer_ != nullptr) {
        loop_.api()->time_free(bufferTimer_);
        bufferTimer_ = nullptr;
    }
    cancelGrace();
    disconnectStream();
}

void PulseAudioHardware::releaseStream() {
    stopDelivering();
    detachStream();
}

}  // namespace tovik
