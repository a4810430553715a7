#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/capture/upsampler.h"
#include "core/frame/status_writer.h"
#include "seams/audio_hardware.h"

namespace tovik {

inline constexpr const char* tapName = "TovikSystemAudioTap";
inline constexpr const char* aggregateDeviceName = "Tovik System Audio";
inline constexpr const char* aggregateUIDPrefix = "app.tovik.system-audio-tap.";
// The message of the "error" line when the device's rate is unusable at start-up.
inline constexpr const char* unusableRateAtStartMessage =
    "The system audio device reported a sample rate this app cannot read. Change your audio "
    "output device and try again.";
inline constexpr const char* unusableInputRateAtStartMessage =
    "The microphone reported a sample rate this app cannot read. Change your audio input "
    "device and try again.";

// What a run records.
enum class CaptureSource {
    systemAudio,  // what the computer plays: a tap of every process's output
    microphone,   // the default input device
};

// A failed set-up step: what its "error" line carries.
struct SetupFailure {
    std::string stage;
    OSStatus status = -1;
    StatusRecord extras = StatusRecord::object();
};

// What the opened devices deliver.
struct CaptureFormat {
    double startupRate = 0.0;        // nominal rate of the recorded device
    std::int64_t inputChannels = 0;  // channels per frame of the aggregate's input
    Upsampler upsampler;             // the first converter, for startupRate
};

// A string property of an object; absent when the read fails or carries no string.
std::optional<std::string> objectUID(AudioHardware& hardware, AudioObjectID object,
                                     std::uint32_t selector);

// The private, unmuted stereo tap of every process's output.
TapDescription systemTapDescription();
// "app.tovik.system-audio-tap." followed by the process id in decimal.
std::string aggregateUIDFor(int processID);
// The private aggregate device around the default output device (its only and main
// sub-device) and the tap.
AggregateDescription aggregateDescriptionFor(const std::string& aggregateUID,
                                             const std::string& outputUID,
                                             const std::string& tapUID);

// The capture devices of one run. System audio: the process tap, the aggregate device
// around the default output device and the tap, the IO proc on it, and its start. The
// microphone: the IO proc on the default input device itself, and its start. Created in
// that order and released in the reverse order by teardown(). Main thread only.
class CaptureDevice {
public:
    explicit CaptureDevice(AudioHardware& hardware) : hardware_(hardware) {}
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Forgets every object id.
    void reset();

    // System audio: finds the default output device and its UID, creates the tap and the
    // aggregate device, reads the input format and the output device's nominal rate and
    // makes the first converter for it. The microphone: finds the default input device
    // and reads its format and nominal rate.
    std::variant<CaptureFormat, SetupFailure> open(
        int processID, CaptureSource source = CaptureSource::systemAudio);

    // Registers `ioBlock` on the capturing device (the aggregate device, or the input
    // device itself) and starts it; from then on the block runs on the device's IO
    // thread.
    std::optional<SetupFailure> start(AudioDeviceIOBlock ioBlock);

    // Stops and releases what exists, in reverse order of creation, ignoring every
    // result. Runs at most once; later calls do nothing.
    void teardown();

    // The device whose nominal rate is what the IO block delivers: the default output
    // device, or the input device.
    AudioObjectID recordedDevice() const { return recordedDevice_; }

private:
    std::variant<CaptureFormat, SetupFailure> openMicrophone();
    // Reads the channels of `device`'s input and the recorded device's rate.
    std::variant<CaptureFormat, SetupFailure> readFormat(AudioObjectID device,
                                                         const char* unusableRateMessage);

    AudioHardware& hardware_;
    AudioObjectID tapID_ = 0;
    AudioObjectID aggregateID_ = 0;
    std::optional<AudioDeviceIOProcID> procID_;
    bool deviceStarted_ = false;
    AudioObjectID recordedDevice_ = 0;
    // Where the IO proc goes: the aggregate device, or the input device.
    AudioObjectID captureID_ = 0;
    bool tornDown_ = false;
};

}  // namespace tovik
