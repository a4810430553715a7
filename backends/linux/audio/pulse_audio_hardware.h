#pragma once
#include <pulse/pulseaudio.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/audio/pulse_device_side.h"
#include "backends/linux/audio/pulse_loop.h"
#include "backends/linux/audio/sample_clock.h"
#include "seams/audio_hardware.h"

namespace tovik {

inline bool isEnded(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

inline bool isEnded(pa_stream_state_t state) {
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

// AudioHardware on a PulseAudio server (PulseAudio itself or PipeWire's pulse server),
// through a libpulse main loop on a thread of its own (PulseLoop). It records one of two
// sides (PulseDeviceSide): what plays (the default sink's monitor) or the microphone (the
// default source, never a monitor).
// What plays:
// - default output device = the server's default sink; its UID = the sink's name;
// - process tap = the sink's monitor source (the mix of every client's output); its UID
//   = the monitor's name;
// - aggregate device = a record stream on that monitor, float32 at the sink's rate and
//   channel count, never moved to another source by the server;
// - IO block = called on the main-loop thread once per wake-up of the loop with
//   everything the stream's read callbacks got meanwhile (so a 40 ms fragment is one
//   call, not one per render chunk of the sink);
// - host clock = CLOCK_MONOTONIC nanoseconds (one tick is one nanosecond).
// The microphone:
// - default input device = the server's default source when it is not a monitor; its
//   IO proc records it directly, float32 at its rate and channel count;
// - it is followed as the output is: a new default source, or the recorded source gone
//   while another real one is the default, opens a new stream on it. A monitor made the
//   default counts as no microphone.
// Source files by concern: this class's seam calls (pulse_audio_hardware.cpp), following
// the default device (pulse_following.cpp), the record stream and its timing
// (pulse_record_stream.cpp), and each side's own rules (pulse_output_side.cpp,
// pulse_input_side.cpp).
// The aggregate device is the default output wherever it goes, as a system tap records
// whatever device plays: once started, the backend watches the server's default sink and
// its sinks. When the default sink changes, or the recorded sink goes away while another
// remains, it opens a new stream on the new default sink's monitor (by name, still never
// movable), so nominalSampleRate() of the output device answers that stream's rate and
// the device listener runs. A stream at another rate starts corked and is uncorked by
// the first nominalSampleRate() that reports its rate, so no sample of the new rate
// reaches the ring before the caller has drained the old rate's. Capture is lost only
// when the server goes away, or when no sink is left for `noDeviceGraceMicros`.
// Statuses are libpulse error codes (PA_ERR_*). Every public call except the clock
// readers and captureLost() must come from one thread (the program's main thread).
class PulseAudioHardware final : public AudioHardware {
  public:
    PulseAudioHardware();
    ~PulseAudioHardware() override;
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    PropertyRead<AudioObjectID> defaultOutputDevice() override;
    PropertyRead<AudioObjectID> defaultInputDevice() override;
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
    void setDeviceListener(std::function<void()> listener) override;

    // The only objects this backend hands out.
    static constexpr AudioObjectID outputDeviceObject = 2;
    static constexpr AudioObjectID tapObject = 3;
    static constexpr AudioObjectID aggregateObject = 4;
    static constexpr AudioObjectID inputDeviceObject = 5;
    static constexpr AudioDeviceIOProcID ioProc = 1;

    // Record fragment the stream asks the server for: one delivery per this many
    // microseconds, two output frames. The cost of capture, here and in the server,
    // follows the number of wake-ups: every halving of the fragment roughly doubles the
    // server's share. Blocks then reach us up to a fragment late and the server's figure
    // for a monitor is no better than "now"; SampleClock keeps the instants steady.
    static constexpr pa_usec_t fragmentMicros = 40'000;
    // Most frames handed to the IO block at once; larger deliveries are split.
    static constexpr std::size_t maxFramesPerCall = 8192;
    // How long the recorded device may be gone with no usable default in its place before
    // capture counts as lost (a server may add a stand-in sink just after the last one
    // goes, or name another source the default just after the recorded one went).
    static constexpr pa_usec_t noDeviceGraceMicros = 500'000;
    // Streams opened one after another that fail before delivering anything: after this
    // many, following gives up and capture counts as lost.
    static constexpr int maxFailedOpens = 3;
    // How often the stream's output buffer on the server is asked for.
    static constexpr pa_usec_t outputBufferCheckMicros = 500'000;

  private:
    // Receives the answers of the query that follows the default device.
    struct Follower final : PulseDeviceReceiver {
        explicit Follower(PulseAudioHardware& hardware) : hardware(hardware) {}
        void receive(const PulseDevice* device) override { hardware.onDefaultDevice(device); }
        PulseAudioHardware& hardware;
    };

    // All of these run with the main-loop lock held.
    OSStatus connectContext();
    OSStatus contextError() const;
    OSStatus await(pa_operation* operation);
    // The server's default device of `side`, asked and waited for; PA_ERR_NOENTITY when
    // there is none the side may record.
    PulseDevice readDefault(const PulseDeviceSide& side);
    PulseDevice readDevice(const PulseDeviceSide& side, const std::string& name);
    // Creates stream_ for device_'s source, float32 at device_'s rate and channel count.
    OSStatus createStream();
    // Connects stream_ (not waiting for it to be ready) with a fresh capture clock.
    OSStatus connectStream(bool corked);
    void stopDelivering();
    void releaseStream();
    // Clears the stream's callbacks and disconnects it; detachStream() also lets go of it.
    void disconnectStream();
    void detachStream();
    void uncork();

    // Main-loop thread.
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onReadable(pa_stream* stream, std::size_t bytes, void* self);
    static void onOverflow(pa_stream* stream, void* self);
    static void onOperationState(pa_operation* operation, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type,
                               std::uint32_t index, void* self);
    static void onDefaultName(pa_context* context, const pa_server_info* info, void* self);
    void onDefaultDevice(const PulseDevice* device);
    static void onNoDeviceGrace(pa_mainloop_api* api, pa_time_event* event, const timeval* tv,
                                void* self);
    void deliverAvailable();
    // Whether the stream's timing information was taken after data began to flow and its
    // output buffer is known (asks for such information once when not).
    bool timingFresh();
    // The server's own account of when the stream's frame `frame` happened at the
    // device (was played, or reached the microphone).
    std::optional<std::int64_t> serverInstant(std::uint64_t frame);
    // Asks the server how much the stream's own output holds back (a monitor's output
    // keeps what the sink may still rewind), a part of the delay its timing account lacks;
    // again every `outputBufferCheckMicros`.
    void askOutputBuffer();
    static void onOutputBufferTimer(pa_mainloop_api* api, pa_time_event* event,
                                    const timeval* tv, void* self);
    static void onSourceOutputInfo(pa_context* context, const pa_source_output_info* info,
                                   int eol, void* self);
    void flushGathered();
    // flushGathered(), unless a new stream's first samples still wait for fresh timing.
    void flushPlaceable();
    void handOver(std::size_t frames, std::int64_t firstNanos);
    // Asks the server for its default device and follows it (one query at a time; a
    // request during a query runs it again afterwards).
    void followDefault();
    void endQuery();
    void follow(const PulseDevice& next);
    void noDeviceLeft();
    void cancelGrace();
    void markLost(OSStatus status);
    void notifyListener();

    PulseLoop loop_;  // first in, last out: the objects below live on it
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;

    const PulseDeviceSide* side_ = &pulseOutputSide();
    // The object the stream is created on: the aggregate device or the input device.
    AudioObjectID captureObject_ = aggregateObject;
    bool haveDevice_ = false;
    PulseDevice device_;
    bool haveTap_ = false;
    pa_sample_spec streamSpec_{};
    AudioDeviceIOBlock block_;
    std::optional<SampleClock> sampleClock_;
    // Everything one read callback peeks, gathered for one IO block call (sized when a
    // stream is opened, never on the read path).
    std::vector<float> gather_;
    std::size_t gathered_ = 0;           // frames in gather_
    std::int64_t gatherFirstNanos_ = 0;  // the server's figure for the first of them
    std::int64_t gatherReadNanos_ = 0;   // when the first of them was read
    std::uint64_t gatherFirstIndex_ = 0; // the first one's index in the stream
    // Frames of the current stream read or skipped so far (the stream's read index).
    std::uint64_t consumedFrames_ = 0;
    // End of the last sample handed over: a new stream's samples come after it.
    std::int64_t deliveredUntilNanos_ = 0;

    // Guarded by the main-loop lock: set between a successful deviceStart and deviceStop.
    bool delivering_ = false;
    // The stream waits corked for its rate to be reported.
    bool corked_ = false;
    // The rate nominalSampleRate() last reported for the recorded device.
    std::uint32_t reportedRate_ = 0;
    bool streamDead_ = false;
    int failedOpens_ = 0;
    bool timingFresh_ = false;
    bool timingRequested_ = false;
    // The output buffer was asked before data flowed: its answer is stale, ask again.
    bool bufferAskAgain_ = false;
    // Nothing of the current stream placed yet.
    bool awaitingTiming_ = false;
    pa_operation* query_ = nullptr;
    bool queryAgain_ = false;
    bool queryFound_ = false;
    std::string aggregateName_;
    Follower follower_{*this};
    pa_time_event* grace_ = nullptr;
    pa_time_event* bufferTimer_ = nullptr;
    pa_operation* bufferQuery_ = nullptr;
    // What the stream's output on the server held back at the last answer.
    double outputBufferNanos_ = 0;
    bool outputBufferKnown_ = false;  // for the current stream
    std::function<void()> listener_;
    std::atomic<OSStatus> lostStatus_{0};
};

}  // namespace tovik
