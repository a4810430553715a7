// Following the default device: once recording, the backend watches the server's events
// for its side; when the default device changes, or the recorded one goes while another
// is the default, it opens a new stream on the new default (by name, never movable).
#include "backends/linux/audio/pulse_audio_hardware.h"

namespace tovik {

void PulseAudioHardware::onSubscription(pa_context*, pa_subscription_event_type_t type,
                                        std::uint32_t, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (!hardware->delivering_) return;
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (hardware->side_->mayChangeDevice(facility, kind)) hardware->followDefault();
}

void PulseAudioHardware::followDefault() {
    if (!delivering_) return;
    if (query_ != nullptr) {
        queryAgain_ = true;
        return;
    }
    queryFound_ = false;
    query_ = pa_context_get_server_info(context_, &onDefaultName, this);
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

void PulseAudioHardware::onDefaultName(pa_context*, const pa_server_info* info, void* self) {
    auto* hardware = static_cast<PulseAudioHardware*>(self);
    if (!hardware->delivering_) return;
    const char* name = info != nullptr ? hardware->side_->defaultName(*info) : "";
    if (*name == '\0') {
        hardware->endQuery();
        hardware->noDeviceLeft();
        return;
    }
    if (name == hardware->device_.name && !hardware->streamDead_) {
        hardware->cancelGrace();
        hardware->endQuery();
        return;
    }
    // The next step of the same query: the device's format and source.
    pa_operation_unref(hardware->query_);
    hardware->query_ = hardware->side_->askDevice(hardware->context_, name, hardware->follower_);
    if (hardware->query_ == nullptr) hardware->markLost(hardware->contextError());
}

void PulseAudioHardware::onDefaultDevice(const PulseDevice* device) {
    if (!delivering_) return;
    if (device != nullptr) {
        if (!device->usable) return;  // a monitor as the default source: no microphone
        queryFound_ = true;
        cancelGrace();
        follow(*device);
        return;  // the end-of-list call follows
    }
    const bool found = queryFound_;
    endQuery();
    // The default device went away between the two questions, or may not be recorded:
    // wait for the next event.
    if (!found) noDeviceLeft();
}

void PulseAudioHardware::follow(const PulseDevice& next) {
    if (!delivering_) return;
    if (next.name == device_.name && !streamDead_) return;
    // What the old stream still holds happened before the change: hand it over first.
    if (!streamDead_) deliverAvailable();
    flushGathered();
    detachStream();
    device_ = next;
    streamDead_ = false;
    const bool corked = device_.spec.rate != reportedRate_;
    OSStatus status = createStream();
    if (status == PA_OK) status = connectStream(corked);
    if (status != PA_OK) markLost(status);
    // The listener runs once the stream is ready.
}

void PulseAudioHardware::noDeviceLeft() {
    // Recording a live device goes on; only a recording whose device is gone waits for
    // another.
    if (!streamDead_ || grace_ != nullptr) return;
    grace_ = pa_context_rttime_new(context_, pa_rtclock_now() + noDeviceGraceMicros,
                                   &onNoDeviceGrace, this);
    if (grace_ == nullptr) markLost(PA_ERR_KILLED);
}

void PulseAudioHardware::onNoDeviceGrace(pa_mainloop_api* api, pa_time_event* event,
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

}  // namespace tovik
