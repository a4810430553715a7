#pragma once
#include <pulse/pulseaudio.h>

#include <cstdint>
#include <string>

#include "backends/linux/audio/sample_clock.h"
#include "seams/audio_hardware.h"

namespace tovik {

// A device of the sound server as a recording sees it.
struct PulseDevice {
    OSStatus status = 0;
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;        // the sink or source
    std::string recordFrom;  // the source a record stream connects to
    pa_sample_spec spec{};
    pa_channel_map map{};
    // False for a device the side must not record (a monitor offered as an input).
    bool usable = true;
};

// Receives a device query's answer on the main-loop thread: one call per device found,
// then one with nullptr at the end of the answer.
class PulseDeviceReceiver {
  public:
    virtual void receive(const PulseDevice* device) = 0;

  protected:
    ~PulseDeviceReceiver() = default;
};

// What differs between recording what plays and recording the microphone: which device
// is recorded, what the server says when it changes, and how the server's timing account
// of a record stream on it reads. Stateless; one instance per side.
class PulseDeviceSide {
  public:
    // The name of the device to record by the server's defaults; empty for none.
    virtual const char* defaultName(const pa_server_info& info) const = 0;
    // Asks the server for the device called `name`.
    virtual pa_operation* askDevice(pa_context* context, const char* name,
                                    PulseDeviceReceiver& receiver) const = 0;
    // The events to subscribe to while recording, and whether an event of `facility` and
    // `kind` may change which device is the default or whether it is still there.
    virtual pa_subscription_mask_t subscription() const = 0;
    virtual bool mayChangeDevice(unsigned facility, unsigned kind) const = 0;
    // From the server's account of a record stream: how long before the account's
    // stamp the stream's newest frame (its write index) happened at the device: was
    // played (what plays), or reached the microphone. Negative for a frame that plays
    // after the stamp (a sink renders ahead of playing).
    virtual double frameAgeNanos(const pa_timing_info& timing) const = 0;
    // How long after it is read a sample may be placed: a sink renders ahead of playing;
    // a microphone's samples have all happened when they are read, give or take the
    // jitter of the server's account.
    virtual std::int64_t maxLeadNanos() const = 0;
    // How the capture clock weighs the server's figures against its own count.
    virtual SampleClock::Tuning clockTuning() const { return {}; }

  protected:
    ~PulseDeviceSide() = default;
};

// Recording what plays: the default sink, through its monitor source.
const PulseDeviceSide& pulseOutputSide();
// Recording the microphone: the default source, never a monitor.
const PulseDeviceSide& pulseInputSide();

}  // namespace tovik
