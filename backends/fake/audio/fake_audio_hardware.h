#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "seams/audio_hardware.h"

namespace tovik {

// A scriptable in-memory audio hardware layer. Every answer is a public member a test
// sets before (or, through a clock hook, during) a run; every create, destroy, start and
// stop call is recorded in order. The registered IO block is kept so that a test can feed
// buffers on demand with chosen host times. Not thread-safe except for deliver(), which
// may run on a thread of the test's own while the main thread runs.
class FakeAudioHardware : public AudioHardware {
public:
    // Answers of the property reads.
    PropertyRead<AudioObjectID> defaultOutput{0, 40};
    // The default input device: its input format is `inputChannels`, its rate
    // `nominalRate`, and an IO proc goes on it directly.
    PropertyRead<AudioObjectID> defaultInput{0, 45};
    PropertyRead<std::optional<std::string>> outputUID{0, std::string("fake-output-uid")};
    PropertyRead<std::optional<std::string>> tapUID{0, std::string("fake-tap-uid")};
    PropertyRead<std::uint32_t> inputChannels{0, 2};
    PropertyRead<double> nominalRate{0, 48000.0};

    // Answers of the create and start calls, and the ids they hand out.
    OSStatus createTapStatus = 0;
    AudioObjectID tapToCreate = 50;
    OSStatus createAggregateStatus = 0;
    AudioObjectID aggregateToCreate = 60;
    OSStatus createIOProcStatus = 0;
    AudioDeviceIOProcID procToCreate = 70;
    OSStatus deviceStartStatus = 0;

    // What captureLost() answers.
    std::optional<OSStatus> lostStatus;

    // The host clock: ticks now (by default `hostNow`), and the tick length as a fraction
    // of a nanosecond.
    std::uint64_t hostNow = 1;
    std::function<std::uint64_t()> hostClock;
    std::uint64_t nanosPerTickNumerator = 1;
    std::uint64_t nanosPerTickDenominator = 1;

    // Runs right after a successful deviceStart (e.g. to deliver audio during start-up),
    // and on every nominal-rate read.
    std::function<void()> onDeviceStart;
    std::function<void(AudioObjectID)> onNominalRateRead;

    // Every create/destroy/start/stop call in order, as "operation id..." text, e.g.
    // "deviceStop 60 70".
    std::vector<std::string> calls;
    std::optional<TapDescription> lastTapDescription;
    std::optional<AggregateDescription> lastAggregateDescription;
    int nominalRateReads = 0;

    // Calls the registered IO block, as the device's IO thread would. False when no block
    // is registered or the device is not started.
    bool deliver(const AudioBufferList& input, const AudioTimeStamp& inputTime);
    // One buffer of interleaved samples with `channels` channels.
    bool deliver(const std::vector<float>& interleaved, std::uint32_t channels,
                 const AudioTimeStamp& inputTime = {});
    bool started() const { return started_; }
    // Runs the registered device listener, as the backend does when the device changes.
    // False when none is registered.
    bool notifyDeviceListener();
    bool hasDeviceListener() const { return static_cast<bool>(listener_); }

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

private:
    AudioDeviceIOBlock block_;
    std::function<void()> listener_;
    bool started_ = false;
};

}  // namespace tovik
