#include "backends/linux/audio/pulse_audio_hardware.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace tovik {

namespace {

class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

// The host clock: CLOCK_MONOTONIC, the clock libpulse's timing is measured on.
std::uint64_t monotonicClockNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

bool isEnded(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

bool isEnded(pa_stream_state_t state) {
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

PulseAudioHardware::PulseAudioHardware() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ != nullptr) {
        pa_threaded_mainloop_set_name(loop_, "tovik-pulse");
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }
}

PulseAudioHardware::~PulseAudioHardware() {
    if (loop_ == nullptr) return;
    {
        // Callbacks are cleared before anything is released: a state callback that runs
        // while an object is being freed would see half-released state.
        LoopLock lock(loop_);
        releaseStream();
        if (context_ != nullptr) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// ---- main-loop thread ----------------------------------------------------------------

void PulseAudioHardware::onContextState(pa_context* context, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (isEnded(pa_context_get_state(context))) hardware->markLost();
    pa_threaded_mainloop_signal(hardware->loop_, 0);
}

void PulseAudioHardware::onStreamState(pa_stream* stream, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (isEnded(pa_stream_get_state(stream))) hardware->markLost();
    pa_threaded_mainloop_signal(hardware->loop_, 0);
}

void PulseAudioHardware::onOperationState(pa_operation*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioHardware*>(self)->loop_, 0);
}

void PulseAudioHardware::onOverflow(pa_stream*, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (hardware->sampleClock_) hardware->sampleClock_->disrupt();
}

void PulseAudioHardware::onReadable(pa_stream*, std::size_t, void* self) {
    static_cast<PulseAudioHardware*>(self)->deliverAvailable();
}

void PulseAudioHardware::markLost() {
    // Only a failure after a successful start is a lost capture; failures during set-up
    // are reported by the call that meets them.
    if (!delivering_) return;
    OSStatus status = pa_context_errno(context_);
    if (status == PA_OK) status = PA_ERR_UNKNOWN;
    lostStatus_.store(status);
    delivering_ = false;
}

// Runs with the loop lock held (libpulse holds it around every callback). No allocation,
// no logging: peek, hand over, drop.
void PulseAudioHardware::deliverAvailable() {
    if (!delivering_ || !block_ || !sampleClock_) return;
    const std::size_t frameBytes = pa_frame_size(&streamSpec_);
    const double rate = static_cast<double>(streamSpec_.rate);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        if (data == nullptr) {
            // A hole: samples the server does not have. Nothing to deliver, and the
            // sample count no longer matches the time that passed.
            pa_stream_drop(stream_);
            sampleClock_->disrupt();
            continue;
        }

        const auto now = static_cast<std::int64_t>(monotonicClockNanos());
        pa_usec_t latency = 0;
        int negative = 0;
        // A monitor reports a negative latency for samples the sink has rendered but not
        // yet played: they reached us at once, so they count as captured now.
        std::int64_t measured = now;
        if (pa_stream_get_latency(stream_, &latency, &negative) == 0 && negative == 0) {
            measured = now - static_cast<std::int64_t>(latency) * 1000;
        }
        const std::size_t frames = bytes / frameBytes;
        const std::int64_t first = sampleClock_->place(frames, measured, now);

        const auto* bytesIn = static_cast<const unsigned char*>(data);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t piece = std::min(maxFramesPerCall, frames - done);
            const AudioBuffer buffer{streamSpec_.channels,
                                     static_cast<std::uint32_t>(piece * frameBytes),
                                     bytesIn + done * frameBytes};
            const AudioBufferList list{1, &buffer};
            const double offset = static_cast<double>(done) * 1e9 / rate;
            const AudioTimeStamp stamp{
                static_cast<std::uint64_t>(first + static_cast<std::int64_t>(offset)),
                kAudioTimeStampHostTimeValid};
            block_(list, stamp);
            done += piece;
        }
        pa_stream_drop(stream_);
    }
}

// ---- helpers, loop lock held ---------------------------------------------------------

OSStatus PulseAudioHardware::contextError() const {
    const OSStatus status = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_INTERNAL;
    return status != PA_OK ? status : PA_ERR_UNKNOWN;
}

OSStatus PulseAudioHardware::connectContext() {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    if (context_ != nullptr) {
        return pa_context_get_state(context_) == PA_CONTEXT_READY ? PA_OK : contextError();
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tovik-audio-tap");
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
        pa_threaded_mainloop_wait(loop_);
    }
}

OSStatus PulseAudioHardware::await(pa_operation* operation) {
    if (operation == nullptr) return contextError();
    pa_operation_set_state_callback(operation, &onOperationState, this);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(loop_);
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

void PulseAudioHardware::stopDelivering() {
    delivering_ = false;
    if (stream_ == nullptr) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) pa_stream_disconnect(stream_);
}

void PulseAudioHardware::releaseStream() {
    stopDelivering();
    if (stream_ != nullptr) {
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

// ---- AudioHardware -------------------------------------------------------------------

PropertyRead<AudioObjectID> PulseAudioHardware::defaultOutputDevice() {
    if (loop_ == nullptr) return {PA_ERR_INTERNAL, 0};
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
    if (loop_ == nullptr) return {PA_ERR_INTERNAL, std::nullopt};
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
    if (loop_ == nullptr) return {PA_ERR_INTERNAL, 0};
    LoopLock lock(loop_);
    if (device != aggregateObject || stream_ == nullptr) return {PA_ERR_NOENTITY, 0};
    return {PA_OK, streamSpec_.channels};
}

PropertyRead<double> PulseAudioHardware::nominalSampleRate(AudioObjectID device) {
    if (loop_ == nullptr) return {PA_ERR_INTERNAL, 0.0};
    LoopLock lock(loop_);
    if (device == aggregateObject && stream_ != nullptr) return {PA_OK, 1.0 * streamSpec_.rate};
    if (device != outputDeviceObject || !haveSink_) return {PA_ERR_NOENTITY, 0.0};
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return {contextError(), 0.0};
    }
    // Asked of the server every time, so a vanished sink or server shows as a failure.
    const SinkState now = readSink(sink_.name);
    if (now.status != PA_OK) return {now.status, 0.0};
    // Once the record stream exists it delivers at the rate it was created with: the
    // server resamples a later change of the sink's rate to it. Reporting the sink's new
    // rate then would make the caller convert the stream's samples at the wrong rate.
    if (stream_ != nullptr) return {PA_OK, 1.0 * streamSpec_.rate};
    return {PA_OK, 1.0 * now.spec.rate};
}

OSStatus PulseAudioHardware::createProcessTap(const TapDescription&, AudioObjectID& tap) {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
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
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (tap != tapObject || !haveTap_) return PA_ERR_NOENTITY;
    haveTap_ = false;
    return PA_OK;
}

OSStatus PulseAudioHardware::createAggregateDevice(const AggregateDescription& description,
                                                   AudioObjectID& device) {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (!haveTap_ || stream_ != nullptr) return PA_ERR_BADSTATE;
    // The device must be built on exactly the sink and monitor found before.
    if (description.tapUID != sink_.monitor || description.mainSubDeviceUID != sink_.name) {
        return PA_ERR_INVALID;
    }
    pa_sample_spec spec = sink_.spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    if (!pa_sample_spec_valid(&spec)) return PA_ERR_NOTSUPPORTED;
    const char* name = description.name.empty() ? "tovik-audio-tap" : description.name.c_str();
    const pa_channel_map* map = pa_channel_map_compatible(&sink_.map, &spec) ? &sink_.map : nullptr;
    stream_ = pa_stream_new(context_, name, &spec, map);
    if (stream_ == nullptr) return contextError();
    streamSpec_ = spec;
    device = aggregateObject;
    return PA_OK;
}

OSStatus PulseAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || stream_ == nullptr) return PA_ERR_NOENTITY;
    releaseStream();
    return PA_OK;
}

OSStatus PulseAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID& proc,
                                                     AudioObjectID device,
                                                     AudioDeviceIOBlock block) {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || stream_ == nullptr) return PA_ERR_NOENTITY;
    if (!block || block_) return PA_ERR_INVALID;
    block_ = std::move(block);
    proc = ioProc;
    return PA_OK;
}

OSStatus PulseAudioHardware::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || proc != ioProc || !block_) return PA_ERR_NOENTITY;
    // The block must never run again once its owner lets go of it.
    stopDelivering();
    block_ = nullptr;
    return PA_OK;
}

OSStatus PulseAudioHardware::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || proc != ioProc || stream_ == nullptr || !block_) {
        return PA_ERR_NOENTITY;
    }
    if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) return PA_ERR_BADSTATE;

    sampleClock_.emplace(static_cast<double>(streamSpec_.rate));
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // every field: server's choice
    // Left to the server the record buffer would be about two seconds.
    attributes.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentMicros, &streamSpec_));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                       PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);

    pa_stream_set_state_callback(stream_, &onStreamState, this);
    pa_stream_set_read_callback(stream_, &onReadable, this);
    pa_stream_set_overflow_callback(stream_, &onOverflow, this);
    if (pa_stream_connect_record(stream_, sink_.monitor.c_str(), &attributes, flags) < 0) {
        const OSStatus status = contextError();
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
        pa_threaded_mainloop_wait(loop_);
    }
    // Read callbacks come only after this point: the lock is held until we return.
    delivering_ = true;
    return PA_OK;
}

OSStatus PulseAudioHardware::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (loop_ == nullptr) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != aggregateObject || proc != ioProc || stream_ == nullptr) return PA_ERR_NOENTITY;
    // Holding the loop lock means no read callback is running; after this none will.
    stopDelivering();
    return PA_OK;
}

std::uint64_t PulseAudioHardware::currentHostTime() { return monotonicClockNanos(); }

std::uint64_t PulseAudioHardware::hostTimeToNanos(std::uint64_t hostTime) { return hostTime; }

std::optional<OSStatus> PulseAudioHardware::captureLost() {
    const OSStatus status = lostStatus_.load();
    if (status == PA_OK) return std::nullopt;
    return status;
}

}  // namespace tovik
