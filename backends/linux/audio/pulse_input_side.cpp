#include "backends/linux/audio/pulse_device_side.h"

namespace tovik {

namespace {

class InputSide final : public PulseDeviceSide {
  public:
    const char* defaultName(const pa_server_info& info) const override {
        return info.default_source_name != nullptr ? info.default_source_name : "";
    }

    pa_operation* askDevice(pa_context* context, const char* name,
                            PulseDeviceReceiver& receiver) const override {
        const auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* out) {
            auto& receiver = *static_cast<PulseDeviceReceiver*>(out);
            if (eol != 0 || info == nullptr) {
                receiver.receive(nullptr);
                return;
            }
            PulseDevice device;
            device.index = info->index;
            device.name = info->name != nullptr ? info->name : "";
            device.recordFrom = device.name;
            device.spec = info->sample_spec;
            device.map = info->channel_map;
            // A monitor records what plays: never the microphone's place, even when the
            // server falls back to one as its default source.
            device.usable = info->monitor_of_sink == PA_INVALID_INDEX && !device.name.empty();
            receiver.receive(&device);
        };
        return pa_context_get_source_info_by_name(context, name, onSource, &receiver);
    }

    pa_subscription_mask_t subscription() const override {
        return static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                   PA_SUBSCRIPTION_MASK_SOURCE);
    }

    // The default source is a server property; sources that come or go may change it.
    bool mayChangeDevice(unsigned facility, unsigned kind) const override {
        return facility == PA_SUBSCRIPTION_EVENT_SERVER ||
               (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
    }

    double frameAgeNanos(const pa_timing_info& timing) const override {
        // The newest frame reached the microphone the source's latency before the stamp.
        return static_cast<double>(timing.source_usec) * 1e3;
    }

    // A microphone's samples have all happened when they are read, but the server's
    // account of them jitters by a few ms (PipeWire's more than PulseAudio's): a bound at
    // the read itself would pull the count back by those ms now and then and break the
    // frames' 20 ms spacing. The bound only keeps wild figures out.
    std::int64_t maxLeadNanos() const override { return 25'000'000; }

    // A microphone's account drifts against its own samples, which arrive on the count
    // (by their read moments) while the account slides by up to 2.5 ms a second on a
    // source that is a loop of another device, and quantum by quantum on PipeWire: the
    // count follows it by at most 200 ppm, about what a sound card's crystal is off by.
    SampleClock::Tuning clockTuning() const override {
        SampleClock::Tuning tuning;
        tuning.maxNudgeShare = 0.0002;
        tuning.readLeadNanos = static_cast<double>(maxLeadNanos());
        tuning.warmUpToFigures = false;
        return tuning;
    }
};

const InputSide input;

}  // namespace

const PulseDeviceSide& pulseInputSide() { return input; }

}  // namespace tovik
