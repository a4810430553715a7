#include "backends/linux/audio/pulse_audio_hardware.h"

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

}  // namespace

PulseAudioHardware::PulseAudioHardware() {
    if (loop_.valid()) loop_.setBeforeWaiting([this] { flushPlaceable(); });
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

void PulseAudioHardware::onContextState(pa_context* context, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (isEnded(pa_context_get_state(context))) hardware->markLost(hardware->contextError());
    hardware->loop_.signal();
}

void PulseAudioHardware::onOperationState(pa_operation*, void* self) {
    static_cast<PulseAudioHardware*>(self)->loop_.signal();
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

PulseDevice PulseAudioHardware::readDevice(const PulseDeviceSide& side, const std::string& name) {
    struct Reply final : PulseDeviceReceiver {
        PulseDevice device;
        bool found = false;
        void receive(const PulseDevice* answer) override {
            if (answer == nullptr || found) return;
            found = true;
            device = *answer;
        }
    } reply;
    const OSStatus status = await(side.askDevice(context_, name.c_str(), reply));
    reply.device.status = status != PA_OK ? status : reply.found ? PA_OK : PA_ERR_NOENTITY;
    return reply.device;
}

PulseDevice PulseAudioHardware::readDefault(const PulseDeviceSide& side) {
    PulseDevice none;
    none.status = PA_ERR_NOENTITY;
    if (const OSStatus status = connectContext(); status != PA_OK) {
        none.status = status;
        return none;
    }
    struct Names {
        const PulseDeviceSide* side;
        std::string name;
    } names{&side, {}};
    const auto onServer = [](pa_context*, const pa_server_info* info, void* out) {
        auto* names = static_cast<Names*>(out);
        if (info != nullptr) names->name = names->side->defaultName(*info);
    };
    if (const OSStatus status = await(pa_context_get_server_info(context_, onServer, &names));
        status != PA_OK) {
        none.status = status;
        return none;
    }
    if (names.name.empty()) return none;
    PulseDevice device = readDevice(side, names.name);
    if (device.status == PA_OK && !device.usable) return none;
    return device;
}

// ---- AudioHardware -------------------------------------------------------------------

PropertyRead<AudioObjectID> PulseAudioHardware::defaultOutputDevice() {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, 0};
    LoopLock lock(loop_);
    PulseDevice sink = readDefault(pulseOutputSide());
    if (sink.status != PA_OK) return {sink.status, 0};
    side_ = &pulseOutputSide();
    captureObject_ = aggregateObject;
    device_ = std::move(sink);
    haveDevice_ = true;
    return {PA_OK, outputDeviceObject};
}

PropertyRead<AudioObjectID> PulseAudioHardware::defaultInputDevice() {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, 0};
    LoopLock lock(loop_);
    if (stream_ != nullptr) return {PA_ERR_BADSTATE, 0};
    PulseDevice source = readDefault(pulseInputSide());
    if (source.status != PA_OK) return {source.status, 0};
    side_ = &pulseInputSide();
    captureObject_ = inputDeviceObject;
    device_ = std::move(source);
    haveDevice_ = true;
    aggregateName_ = "tovik-audio-tap microphone";
    // The input device records itself: its stream exists from here on, as an aggregate
    // device's does once created.
    if (const OSStatus status = createStream(); status != PA_OK) return {status, 0};
    return {PA_OK, inputDeviceObject};
}

PropertyRead<std::optional<std::string>> PulseAudioHardware::stringProperty(
    AudioObjectID object, std::uint32_t selector) {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, std::nullopt};
    LoopLock lock(loop_);
    const AudioObjectID recorded =
        side_ == &pulseInputSide() ? inputDeviceObject : outputDeviceObject;
    if (object == recorded && selector == kSelectorDeviceUID && haveDevice_) {
        return {PA_OK, device_.name};
    }
    if (object == tapObject && selector == kSelectorTapUID && haveTap_) {
        return {PA_OK, device_.recordFrom};
    }
    return {PA_ERR_NOENTITY, std::nullopt};
}

PropertyRead<std::uint32_t> PulseAudioHardware::inputChannelsPerFrame(AudioObjectID device) {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, 0};
    LoopLock lock(loop_);
    if (device != captureObject_ || stream_ == nullptr) return {PA_ERR_NOENTITY, 0};
    return {PA_OK, streamSpec_.channels};
}

PropertyRead<double> PulseAudioHardware::nominalSampleRate(AudioObjectID device) {
    if (!loop_.valid()) return {PA_ERR_INTERNAL, 0.0};
    LoopLock lock(loop_);
    const AudioObjectID recorded =
        side_ == &pulseInputSide() ? inputDeviceObject : outputDeviceObject;
    if (device == aggregateObject && captureObject_ == aggregateObject && stream_ != nullptr) {
        return {PA_OK, 1.0 * streamSpec_.rate};
    }
    if (device != recorded || !haveDevice_) return {PA_ERR_NOENTITY, 0.0};
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return {contextError(), 0.0};
    }
    if (stream_ == nullptr) {
        // Before the stream exists (set-up): the sink's own rate, asked of the server.
        const PulseDevice now = readDevice(*side_, device_.name);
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
    if (!haveDevice_ || side_ != &pulseOutputSide() || device_.recordFrom.empty()) {
        return PA_ERR_NOENTITY;
    }
    // The monitor is the sink's own: check that the server still has it.
    bool found = false;
    const auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* out) {
        if (eol == 0 && info != nullptr) *static_cast<bool*>(out) = true;
    };
    const OSStatus status = await(
        pa_context_get_source_info_by_name(context_, device_.recordFrom.c_str(), onSource, &found));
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
    if (description.tapUID != device_.recordFrom || description.mainSubDeviceUID != device_.name) {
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
    if (device != captureObject_ || stream_ == nullptr) return PA_ERR_NOENTITY;
    if (!block || block_) return PA_ERR_INVALID;
    block_ = std::move(block);
    proc = ioProc;
    return PA_OK;
}

OSStatus PulseAudioHardware::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != captureObject_ || proc != ioProc || !block_) return PA_ERR_NOENTITY;
    // The block must never run again once its owner lets go of it.
    stopDelivering();
    block_ = nullptr;
    return PA_OK;
}

OSStatus PulseAudioHardware::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != captureObject_ || proc != ioProc || stream_ == nullptr || !block_) {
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
    // From now on the capture follows the default device. A change between the set-up's
    // question and the subscription is caught by asking once more.
    pa_context_set_subscribe_callback(context_, &onSubscription, this);
    pa_operation* subscribe =
        pa_context_subscribe(context_, side_->subscription(), nullptr, nullptr);
    if (subscribe != nullptr) pa_operation_unref(subscribe);
    followDefault();
    bufferTimer_ = pa_context_rttime_new(context_, pa_rtclock_now(), &onOutputBufferTimer, this);
    return PA_OK;
}

OSStatus PulseAudioHardware::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    if (!loop_.valid()) return PA_ERR_INTERNAL;
    LoopLock lock(loop_);
    if (device != captureObject_ || proc != ioProc || stream_ == nullptr) return PA_ERR_NOENTITY;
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
