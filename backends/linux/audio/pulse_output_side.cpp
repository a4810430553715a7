#include "backends/linux/audio/pulse_device_side.h"

namespace tovik {

namespace {

class OutputSide final : public PulseDeviceSide {
  public:
    const char* defaultName(const pa_server_info& info) const override {
        return info.default_sink_name != nullptr ? info.default_sink_name : "";
    }

    pa_operation* askDevice(pa_context* context, const char* name,
                            PulseDeviceReceiver& receiver) const override {
        const auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* out) {
            auto& receiver = *static_cast<PulseDeviceReceiver*>(out);
            if (eol != 0 || info == nullptr) {
                receiver.receive(nullptr);
                return;
            }
            PulseDevice device;
            device.index = info->index;
            device.name = info->name != nullptr ? info->name : "";
            device.recordFrom = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
            device.spec = info->sample_spec;
            device.map = info->channel_map;
            device.usable = !device.recordFrom.empty();
            receiver.receive(&device);
        };
        return pa_context_get_sink_info_by_name(context, name, onSink, &receiver);
    }

    pa_subscription_mask_t subscription() const override {
        return static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                   PA_SUBSCRIPTION_MASK_SINK);
    }

    // The default sink is a server property; sinks that come or go may change it (and a
    // sink that comes may end a wait for one). Changes of a sink's volume and the like
    // are of no interest.
    bool mayChangeDevice(unsigned facility, unsigned kind) const override {
        return facility == PA_SUBSCRIPTION_EVENT_SERVER ||
               (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE);
    }

    double frameAgeNanos(const pa_timing_info& timing) const override {
        // The monitor's newest frame was recorded the source's latency before the stamp
        // and plays the sink's latency after it was rendered.
        return (static_cast<double>(timing.source_usec) - static_cast<double>(timing.sink_usec)) *
               1e3;
    }

    std::int64_t maxLeadNanos() const override { return 500'000'000; }
};

const OutputSide output;

}  // namespace

const PulseDeviceSide& pulseOutputSide() { return output; }

}  // namespace tovik
