#include "backends/linux/audio/pulse_audio_hardware.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "backends/linux/system/monotonic_clock.h"

namespace tovik {

namespace {

class LoopLock {
  public:
    explicit LoopLock(PulseLoop& loop) : loop_(loop) { loop_.lock(); }
    ~LoopLock() { loop_.unlock(); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    PulseLoop& loop_;
};

bool isEnded(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

bool isEnded(pa_stream_state_t state) {
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

PulseAudioHardware::PulseAudioHardware() {
    if (loop_.valid()) loop_.setBeforeWaiting([this] { flushGathered(); });
}

PulseAudioHardware::~PulseAudioHardware() {
    if (!loop_.valid()) return;
    // Callbacks are cleared before anything is released: a state callback that runs
    // while an object is being freed would see half-released state. The loop's thread
    // ends after this, with the loop.
    LoopLock lock(loop_);
    releaseStream();
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

// ---- main-loop thread ----------------------------------------------------------------

void PulseAudioHardware::onContextState(pa_context* context, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (isEnded(pa_context_get_state(context))) hardware->markLost(hardware->contextError());
    hardware->loop_.signal();
}

void PulseAudioHardware::onStreamState(pa_stream* stream, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    hardware->loop_.signal();
    if (stream != hardware->stream_ || !hardware->delivering_) return;  // set-up: the waiting call reports it
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        // A followed sink's stream: its rate may be asked now, and a cork can be lifted.
        if (hardware->corked_ && hardware->reportedRate_ == hardware->streamSpec_.rate) {
            hardware->uncork();
        }
        hardware->notifyListener();
        return;
    }
    if (!isEnded(state)) return;
    hardware->streamDead_ = true;
    if (pa_context_get_state(hardware->context_) != PA_CONTEXT_READY) {
        hardware->markLost(hardware->contextError());
        return;
    }
    // The server is there but the sink went away (or the stream could not start): follow
    // whatever the default output is now.
    if (++hardware->failedOpens_ > maxFailedOpens) {
        hardware->markLost(hardware->contextError());
        return;
    }
    hardware->followDefault();
}

void PulseAudioHardware::onOperationState(pa_operation*, void* self) {
    static_cast<PulseAudioHardware*>(self)->loop_.signal();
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

void PulseAudioHardware::onSubscription(pa_context*, pa_subscription_event_type_t type,
                                        std::uint32_t, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (!hardware->delivering_) return;
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // The default sink is a server property; sinks that come or go may change it (and a
    // sink that comes may end a wait for one). Changes of a sink's volume and the like
    // are of no interest.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
        (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE)) {
        hardware->followDefault();
    }
}

void PulseAudioHardware::followDefault() {
    if (!delivering_) return;
    if (query_ != nullptr) {
        queryAgain_ = true;
        return;
    }
    queryFound_ = false;
    query_ = pa_context_get_server_info(context_, &onDefaultSinkName, this);
    if (query_ == nullptr) markLost(contextError());
}

void PulseAudioHardware::endQuery() {
    if (query_ != nullptr) {
        pa_operation_unref(query_);
        query_ = nullptr;
    }
    if (queryAgain_) {
        queryAgain_ = false;
        followDefault();
    }
}

void PulseAudioHardware::onDefaultSinkName(pa_context*, const pa_server_info* info, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (!hardware->delivering_) return;
    const char* name = info != nullptr ? info->default_sink_name : nullptr;
    if (name == nullptr || *name == '\0') {
        hardware->endQuery();
        hardware->noSinkLeft();
        return;
    }
    if (name == hardware->sink_.name && !hardware->streamDead_) {
        hardware->cancelGrace();
        hardware->endQuery();
        return;
    }
    // The next step of the same query: the sink's format and monitor.
    pa_operation_unref(hardware->query_);
    hardware->query_ =
        pa_context_get_sink_info_by_name(hardware->context_, name, &onDefaultSinkInfo, self);
    if (hardware->query_ == nullptr) hardware->markLost(hardware->contextError());
}

void PulseAudioHardware::onDefaultSinkInfo(pa_context*, const pa_sink_info* info, int eol,
                                           void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (!hardware->delivering_) return;
    if (eol == 0 && info != nullptr) {
        SinkState next;
        next.index = info->index;
        next.name = info->name != nullptr ? info->name : "";
        next.monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
        next.spec = info->sample_spec;
        next.map = info->channel_map;
        hardware->queryFound_ = true;
        hardware->cancelGrace();
        hardware->follow(next);
        return;  // the end-of-list call follows
    }
    const bool found = hardware->queryFound_;
    hardware->endQuery();
    // The default sink went away between the two questions: wait for the next event.
    if (!found) hardware->noSinkLeft();
}

void PulseAudioHardware::follow(const SinkState& next) {
    if (!delivering_) return;
    if (next.name == sink_.name && !streamDead_) return;
    // What the old stream still holds was played before the change: hand it over first.
    if (!streamDead_) deliverAvailable();
    flushGathered();
    detachStream();
    sink_ = next;
    streamDead_ = false;
    const bool corked = sink_.spec.rate != reportedRate_;
    OSStatus status = createStream();
    if (status == PA_OK) status = connectStream(corked);
    if (status != PA_OK) markLost(status);
    // The listener runs once the stream is ready.
}

void PulseAudioHardware::noSinkLeft() {
    // Recording a live sink goes on; only a recording whose sink is gone waits for another.
    if (!streamDead_ || grace_ != nullptr) return;
    grace_ = pa_context_rttime_new(context_, pa_rtclock_now() + noSinkGraceMicros,
                                   &onNoSinkGrace, this);
    if (grace_ == nullptr) markLost(PA_ERR_KILLED);
}

void PulseAudioHardware::onNoSinkGrace(pa_mainloop_api* api, pa_time_event* event,
                                       const timeval*, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    api->time_free(event);
    hardware->grace_ = nullptr;
    if (hardware->delivering_ && hardware->streamDead_) hardware->markLost(PA_ERR_KILLED);
}

void PulseAudioHardware::cancelGrace() {
    if (grace_ == nullptr) return;
    loop_.api()->time_free(grace_);
    grace_ = nullptr;
}

void PulseAudioHardware::markLost(OSStatus status) {
    // Only a failure after a successful start is a lost capture; failures during set-up
    // are reported by the call that meets them.
    if (!delivering_) return;
    if (status == PA_OK) status = PA_ERR_UNKNOWN;
    lostStatus_.store(status);
    delivering_ = false;
    notifyListener();
}

void PulseAudioHardware::notifyListener() {
    if (listener_) listener_();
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
            // A sample's capture instant is when it is played: by the server's latest
            // account of which frame played when, else by libpulse's estimate (now minus
            // the stream's latency: for a monitor the server's account includes the
            // sink's own, and a negative latency means samples the sink has rendered but
            // not yet played: they play that long after now).
            gatherFirstNanos_ = gatherReadNanos_;
            if (timingFresh()) {
                pa_usec_t latency = 0;
                int negative = 0;
                if (std::optional<std::int64_t> instant = serverPlayInstant()) {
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
    if (timing != nullptr && timing->write_index_corrupt == 0 && timing->write_index > 0) {
        timingFresh_ = true;
        sampleClock_->disrupt();
        return true;
    }
    if (!timingRequested_) {
        timingRequested_ = true;
        if (pa_operation* update = pa_stream_update_timing_info(stream_, nullptr, nullptr)) {
            pa_operation_unref(update);
        }
    }
    return false;
}

std::optional<std::int64_t> PulseAudioHardware::serverPlayInstant() {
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
    // At the stamp, the frame `write_index` had just been recorded into the stream; the
    // frame playing then was that far on by the source's latency, and back by the sink's
    // for a monitor (the sink renders ahead of what it plays).
    const double rate = static_cast<double>(streamSpec_.rate);
    const auto written = static_cast<double>(static_cast<std::uint64_t>(timing->write_index) /
                                             pa_frame_size(&streamSpec_));
    const double playingAtStamp = written * 1e9 / rate +
                                  static_cast<double>(timing->source_usec) * 1e3 -
                                  static_cast<double>(timing->sink_usec) * 1e3;
    const double next = static_cast<double>(consumedFrames_) * 1e9 / rate;
    return static_cast<std::int64_t>(std::llround(stampNanos + next - playingAtStamp));
}

void PulseAudioHardware::flushGathered() {
    if (gathered_ == 0) return;
    const std::size_t frames = gathered_;
    gathered_ = 0;
    if (!delivering_ || !block_ || !sampleClock_) return;
    // A monitor's samples reach us before they play, by up to the sink's latency: the
    // read bound only keeps wild figures out.
    const auto now = static_cast<std::int64_t>(monotonicClockNanos());
    const std::int64_t first = sampleClock_->place(frames, gatherFirstNanos_, now + maxSinkLeadNanos);
    handOver(frames, first);
    // Samples gathered after a full buffer continue where it ended.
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

// ---- helpers, loop lock held ---------------------------------------------------------

OSStatus PulseAudioHardware::contextError() const {
    const OSStatus status = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL;
    return status != PA_OK ? status : PA_ERR_UNKNOWN;
}

OSStatus PulseAudioHardware::connectContext() {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    if (context_ != nullptr) {
        return pa_context_get_state(context_) == PA_CONTEXT_READY ? PA_OK : contextError();
    }
    context_ = pa_context_new(loop_.api(), "tovik-audio-tap");
    if (context_ == nullptr) return PA_ERR_INTERNAL;
    pa_context_set_state_callback(context_, &onContextState, this);
    // Never start a server of our own: capture is of what the user's server plays.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return contextError();
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return PA_OK;
        if (isEnded(state)) return contextError();
        loop_.wait();
    }
}

OSStatus PulseAudioHardware::await(pa_operation* operation) {
    if (operation == nullptr) return contextError();
    pa_operation_set_state_callback(operation, &onOperationState, this);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        loop_.wait();
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done ? PA_OK : contextError();
}

PulseAudioHardware::SinkState PulseAudioHardware::readSink(const std::string& name) {
    struct Reply {
        SinkState sink;
        bool found = false;
    } reply;
    const auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* out) {
        auto* r = static_cast<Reply*>(out);
        if (eol == 0 && info != nullptr) {
            r->found = true;
            r->sink.index = info->index;
            r->sink.name = info->name != nullptr ? info->name : "";
            r->sink.monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
            r->sink.spec = info->sample_spec;
            r->sink.map = info->channel_map;
        }
    };
    reply.sink.status =
        await(pa_context_get_sink_info_by_name(context_, name.c_str(), onSink, &reply));
    if (reply.sink.status == PA_OK && !reply.found) reply.sink.status = PA_ERR_NOENTITY;
    return reply.sink;
}

OSStatus PulseAudioHardware::createStream() {
    pa_sample_spec spec = sink_.spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    if (!pa_sample_spec_valid(&spec)) return PA_ERR_NOTSUPPORTED;
    const pa_channel_map* map = pa_channel_map_compatible(&sink_.map, &spec) ? &sink_.map : nullptr;
    stream_ = pa_stream_new(context_, aggregateName_.c_str(), &spec, map);
    if (stream_ == nullptr) return contextError();
    streamSpec_ = spec;
    gather_.assign(maxFramesPerCall * spec.channels, 0.0f);
    return PA_OK;
}

OSStatus PulseAudioHardware::connectStream(bool corked) {
    consumedFrames_ = 0;
    timingFresh_ = false;
    timingRequested_ = false;
    SampleClock clock(static_cast<double>(streamSpec_.rate));
    // Instants never step back across streams; the time between them is a gap.
    if (deliveredUntilNanos_ > 0) clock.notBefore(deliveredUntilNanos_);
    sampleClock_.emplace(clock);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // every field: server's choice
    // Left to the server the record buffer would be about two seconds.
    attributes.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentMicros, &streamSpec_));
    auto flags = PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                 PA_STREAM_AUTO_TIMING_UPDATE;
    if (corked) flags |= PA_STREAM_START_CORKED;
    corked_ = corked;

    pa_stream_set_state_callback(stream_, &onStreamState, this);
    pa_stream_set_read_callback(stream_, &onReadable, this);
    pa_stream_set_overflow_callback(stream_, &onOverflow, this);
    if (pa_stream_connect_record(stream_, sink_.monitor.c_str(), &attributes,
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
    cancelGrace();
    disconnectStream();
}

void PulseAudioHardware::releaseStream() {
    stopDelivering();
    detachStream();
}

// ---- AudioHardware -------------------------------------------------------------------

PropertyRead<AudioObjectID> PulseAudioHardware::defaultOutputDevice() {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, 0};
    LoopLock lock(loop_);
    if (const OSStatus status = connectContext(); status != PA_OK) return {status, 0};

    std::string defaultSink;
    const auto onServer = [](pa_context*, const pa_server_info* info, void* out) {
        if (info != nullptr && info->default_sink_name != nullptr) {
            *static_cast<std::string*>(out) = info->default_sink_name;
        }
    };
    if (const OSStatus status = await(pa_context_get_server_info(context_, onServer, &defaultSink));
        status != PA_OK) {
        return {status, 0};
    }
    if (defaultSink.empty()) return {PA_ERR_NOENTITY, 0};

    SinkState sink = readSink(defaultSink);
    if (sink.status != PA_OK) return {sink.status, 0};
    sink_ = std::move(sink);
    haveSink_ = true;
    return {PA_OK, outputDeviceObject};
}

PropertyRead<std::optional<std::string>> PulseAudioHardware::stringProperty(
    AudioObjectID object, std::uint32_t selector) {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, std::nullopt};
    LoopLock lock(loop_);
    if (object == outputDeviceObject && selector == kSelectorDeviceUID && haveSink_) {
        return {PA_OK, sink_.name};
    }
    if (object == tapObject && selector == kSelectorTapUID && haveTap_) {
        return {PA_OK, sink_.monitor};
    }
    return {PA_ERR_NOENTITY, std::nullopt};
}

PropertyRead<std::uint32_t> PulseAudioHardware::inputChannelsPerFrame(AudioObjectID device) {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, 0};
    LoopLock lock(loop_);
    if (device != aggregateObject || stream_ == nullptr) return {PA_ERR_NOENTITY, 0};
    return {PA_OK, streamSpec_.channels};
}

PropertyRead<double> PulseAudioHardware::nominalSampleRate(AudioObjectID device) {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, 0.0};
    LoopLock lock(loop_);
    if (device == aggregateObject && stream_ != nullptr) return {PA_OK, 1.0 * streamSpec_.rate};
    if (device != outputDeviceObject || !haveSink_) return {PA_ERR_NOENTITY, 0.0};
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return {contextError(), 0.0};
    }
    if (stream_ == nullptr) {
        // Before the stream exists (set-up): the sink's own rate, asked of the server.
        const SinkState now = readSink(sink_.name);
        if (now.status != PA_OK) return {now.status, 0.0};
        return {PA_OK, 1.0 * now.spec.rate};
    }
    if (streamDead_) return {PA_ERR_NOENTITY, 0.0};
    // The stream delivers at the rate it was created with (the server resamples a later
    // change of the sink's rate to it), and a followed sink's stream at its own: that is
    // the rate of every sample from here on. Once the caller knows it, a stream that
    // waited for this starts delivering.
    reportedRate_ = streamSpec_.rate;
    // A stream that is not ready yet is uncorked when it gets there.
    if (corked_ && pa_stream_get_state(stream_) == PA_STREAM_READY) uncork();
    return {PA_OK, 1.0 * streamSpec_.rate};
}

OSStatus PulseAudioHardware::createProcessTap(const TapDescription&, AudioObjectID& tap) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (!haveSink_ || sink_.monitor.empty()) return PA_ERR_NOENTITY;
    // The monitor is the sink's own: check that the server still has it.
    bool found = false;
    const auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* out) {
        if (eol == 0 && info != nullptr) *static_cast<bool*>(out) = true;
    };
    const OSStatus status = await(
        pa_context_get_source_info_by_name(context_, sink_.monitor.c_str(), onSource, &found));
    if (status != PA_OK) return status;
    if (!found) return PA_ERR_NOENTITY;
    haveTap_ = true;
    tap = tapObject;
    return PA_OK;
}

OSStatus PulseAudioHardware::destroyProcessTap(AudioObjectID tap) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (tap != tapObject || !haveTap_) return PA_ERR_NOENTITY;
    haveTap_ = false;
    return PA_OK;
}

OSStatus PulseAudioHardware::createAggregateDevice(const AggregateDescription& description,
                                                   AudioObjectID& device) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (!haveTap_ || stream_ != nullptr) return PA_ERR_BADSTATE;
    // The device must be built on exactly the sink and monitor found before.
    if (description.tapUID != sink_.monitor || description.mainSubDeviceUID != sink_.name) {
        return PA_ERR_INVALID;
    }
    aggregateName_ = description.name.empty() ? "tovik-audio-tap" : description.name;
    if (const OSStatus status = createStream(); status != PA_OK) return status;
    device = aggregateObject;
    return PA_OK;
}

OSStatus PulseAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || stream_ == nullptr) return PA_ERR_NOENTITY;
    releaseStream();
    return PA_OK;
}

OSStatus PulseAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID& proc,
                                                     AudioObjectID device,
                                                     AudioDeviceIOBlock block) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || stream_ == nullptr) return PA_ERR_NOENTITY;
    if (!block || block_) return PA_ERR_INVALID;
    block_ = std::move(block);
    proc = ioProc;
    return PA_OK;
}

OSStatus PulseAudioHardware::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || proc != ioProc || !block_) return PA_ERR_NOENTITY;
    // The block must never run again once its owner lets go of it.
    stopDelivering();
    block_ = nullptr;
    return PA_OK;
}

OSStatus PulseAudioHardware::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || proc != ioProc || stream_ == nullptr || !block_) {
        return PA_ERR_NOENTITY;
    }
    if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) return PA_ERR_BADSTATE;

    reportedRate_ = streamSpec_.rate;
    if (const OSStatus status = connectStream(false); status != PA_OK) {
        stopDelivering();
        return status;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (isEnded(state)) {
            const OSStatus status = contextError();
            stopDelivering();
            return status;
        }
        loop_.wait();
    }
    // Read callbacks come only after this point: the lock is held until we return.
    delivering_ = true;
    // One wake-up per fragment, however finely the server pushes the data.
    loop_.setPollInterval(fragmentMicros);
    // From now on the capture follows the default output. A change between the set-up's
    // question and the subscription is caught by asking once more.
    pa_context_set_subscribe_callback(context_, &onSubscription, this);
    pa_operation* subscribe = pa_context_subscribe(
        context_,
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
        nullptr, nullptr);
    if (subscribe != nullptr) pa_operation_unref(subscribe);
    followDefault();
    return PA_OK;
}

OSStatus PulseAudioHardware::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || proc != ioProc || stream_ == nullptr) return PA_ERR_NOENTITY;
    // Holding the loop lock means no read callback is running; after this none will.
    stopDelivering();
    return PA_OK;
}

std::uint64_t PulseAudioHardware::currentHostTime() { return monotonicClockNanos(); }

std::uint64_t PulseAudioHardware::hostTimeToNanos(std::uint64_t hostTime) { return hostTime; }

void PulseAudioHardware::setDeviceListener(std::function<void()> listener) {
    if (!loop_.valid()) return;
    LoopLock lock(loop_);
    listener_ = std::move(listener);
}

std::optional<OSStatus> PulseAudioHardware::captureLost() {
    const OSStatus status = lostStatus_.load();
    if (status == PA_OK) return std::nullopt;
    return status;
}

}  // namespace tovik
