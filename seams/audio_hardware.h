#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovik {

// The audio hardware layer the capture pipeline relies on, one call per platform
// operation. A status of 0 is success; any other value is the platform's own code and
// is passed on unchanged in "error" lines.
using AudioObjectID = std::uint32_t;
using OSStatus = std::int32_t;
using AudioDeviceIOProcID = std::uint64_t;

// Four-character property selectors, big-endian packed.
constexpr std::uint32_t kSelectorDeviceUID = 0x75696420;  // 'uid '
constexpr std::uint32_t kSelectorTapUID = 0x74756964;     // 'tuid'
constexpr AudioObjectID kSystemObject = 1;

constexpr std::uint32_t kAudioTimeStampHostTimeValid = 2;

struct AudioTimeStamp {
    std::uint64_t hostTime = 0;  // host-clock ticks
    std::uint32_t flags = 0;
};

struct AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    const void* data = nullptr;  // interleaved 32-bit floats
};

struct AudioBufferList {
    std::uint32_t numberBuffers = 0;
    const AudioBuffer* buffers = nullptr;
};

// Called on the device's real-time thread for every input buffer.
using AudioDeviceIOBlock =
    std::function<void(const AudioBufferList& input, const AudioTimeStamp& inputTime)>;

// A stereo global tap of every process's output, private, unmuted.
struct TapDescription {
    std::string name;
    bool isPrivate = true;
    int muteBehavior = 0;
};

// The aggregate device around the default output device and the tap.
struct AggregateDescription {
    std::string name;
    std::string uid;
    std::string mainSubDeviceUID;  // "master"
    bool isPrivate = true;
    bool stacked = false;
    bool tapAutoStart = true;
    std::string subDeviceUID;  // "subdevices": [{"uid"}]
    std::string tapUID;        // "taps": [{"uid", "drift": true}]
    bool tapDrift = true;
};

template <typename T>
struct PropertyRead {
    OSStatus status = 0;
    T value{};
};

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // 'dOut' of the system object.
    virtual PropertyRead<AudioObjectID> defaultOutputDevice() = 0;
    // 'dIn ' of the system object: the default input device (a microphone). An input
    // device is recorded directly: its IO proc's input is what it captures, and it is
    // followed like the output device (the device listener runs when it changes).
    virtual PropertyRead<AudioObjectID> defaultInputDevice() = 0;
    // A string property ('uid ' or 'tuid'); a successful read may still carry no string.
    virtual PropertyRead<std::optional<std::string>> stringProperty(AudioObjectID object,
                                                                    std::uint32_t selector) = 0;
    // 'sfmt' in the input scope: only the channels per frame are relied on.
    virtual PropertyRead<std::uint32_t> inputChannelsPerFrame(AudioObjectID device) = 0;
    // 'nsrt' in the global scope.
    virtual PropertyRead<double> nominalSampleRate(AudioObjectID device) = 0;

    virtual OSStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;
    virtual OSStatus createAggregateDevice(const AggregateDescription& description,
                                           AudioObjectID& device) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;
    virtual OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID& proc, AudioObjectID device,
                                             AudioDeviceIOBlock block) = 0;
    virtual OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) = 0;
    virtual OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) = 0;
    virtual OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) = 0;

    // The host clock: ticks now, and ticks as nanoseconds of one monotonic clock.
    virtual std::uint64_t currentHostTime() = 0;
    virtual std::uint64_t hostTimeToNanos(std::uint64_t hostTime) = 0;

    // Set once the started capture can no longer deliver (the sound server went away, the
    // recorded device was removed): the backend's status. Polled by the main loop.
    virtual std::optional<OSStatus> captureLost() = 0;

    // Runs `listener` on a thread of the backend's whenever a nominal-rate read or
    // captureLost() may answer differently than before: the device behind the capture
    // changed or was lost. The listener must return quickly. An empty function removes
    // it; once the call that removes it has returned, the old listener no longer runs.
    virtual void setDeviceListener(std::function<void()> listener) = 0;
};

}  // namespace tovik
