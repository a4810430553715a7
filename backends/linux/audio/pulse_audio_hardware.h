#pragma once
#include <pulse/pulseaudio.h>

#include <atomic>
#include <optional>
#include <string>

#include "backends/linux/audio/sample_clock.h"
#include "seams/audio_hardware.h"

namespace tovik {

// AudioHardware on a PulseAudio server (PulseAudio itself or PipeWire's pulse server),
// through libpulse's threaded main loop:
// - default output device = the server's default sink; its UID = the sink's name;
// - process tap = the sink's monitor source (the mix of every client's output); its UID
//   = the monitor's name;
// - aggregate device = a record stream on that monitor, float32 at the sink's rate and
//   channel count, never moved to another source;
// - IO block = called from the stream's read callback on the main-loop thread;
// - host clock = CLOCK_MONOTONIC nanoseconds (one tick is one nanosecond).
// Statuses are libpulse error codes (PA_ERR_*). Every public call except the clock
// readers and captureLost() must come from one thread (the program's main thread).
class PulseAudioHardware final : public AudioHardware {
  public:
    PulseAudioHardware();
    ~PulseAudioHardware() override;
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    PropertyRead<AudioObjectID> defaultOutputDevice() override;
    PropertyRead<std::optional<std::string>> stringProperty(AudioObjectID object,
                                                            std::uint32_t selector) override;
    PropertyRead<std::uint32_t> inputChannelsPerFrame(AudioObjectID device) override;
    PropertyRead<double> nominalSampleRate(AudioObjectID device) override;

    OSStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(const AggregateDescription& description,
                                   AudioObjectID& device) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID& proc, AudioObjectID device,
                                     AudioDeviceIOBlock block) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) override;

    std::uint64_t currentHostTime() override;
    std::uint64_t hostTimeToNanos(std::uint64_t hostTime) override;

    std::optional<OSStatus> captureLost() override;

    // The only objects this backend hands out.
    static constexpr AudioObjectID outputDeviceObject = 2;
    static constexpr AudioObjectID tapObject = 3;
    static constexpr AudioObjectID aggregateObject = 4;
    static constexpr AudioDeviceIOProcID ioProc = 1;

    // Record fragment the stream asks the server for: one delivery per this many
    // microseconds, two output frames. The cost of capture, here and in the server,
    // follows the number of wake-ups: every halving of the fragment roughly doubles the
    // server's share. Blocks then reach us up to a fragment late and the server's figure
    // for a monitor is no better than "now"; SampleClock keeps the instants steady.
    static constexpr pa_usec_t fragmentMicros = 40'000;
    // Most frames handed to the IO block at once; larger chunks are split.
    static constexpr std::size_t maxFramesPerCall = 8192;

  private:
    struct SinkState {
        OSStatus status = 0;
        std::string name;
        std::string monitor;
        pa_sample_spec spec{};
        pa_channel_map map{};
    };

    // All of these run with the main-loop lock held.
    OSStatus connectContext();
    OSStatus contextError() const;
    OSStatus await(pa_operation* operation);
    SinkState readSink(const std::string& name);
    void stopDelivering();
    void releaseStream();

    // Main-loop thread.
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onReadable(pa_stream* stream, std::size_t bytes, void* self);
    static void onOverflow(pa_stream* stream, void* self);
    static void onOperationState(pa_operation* operation, void* self);
    void deliverAvailable();
    void markLost();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;

    bool haveSink_ = false;
    SinkState sink_;
    bool haveTap_ = false;
    pa_sample_spec streamSpec_{};
    AudioDeviceIOBlock block_;
    std::optional<SampleClock> sampleClock_;

    // Guarded by the main-loop lock: set between a successful deviceStart and deviceStop.
    bool delivering_ = false;
    std::atomic<OSStatus> lostStatus_{0};
};

}  // namespace tovik
