#include "core/capture/capture_device.h"

#include <utility>

#include "core/capture/audio_constants.h"

namespace tovik {

std::optional<std::string> objectUID(AudioHardware& hardware, AudioObjectID object,
                                     std::uint32_t selector) {
    PropertyRead<std::optional<std::string>> read = hardware.stringProperty(object, selector);
    if (read.status != 0) return std::nullopt;
    return std::move(read.value);
}

TapDescription systemTapDescription() {
    TapDescription description;
    description.name = tapName;
    description.isPrivate = true;
    description.muteBehavior = 0;  // the tapped audio keeps playing on the device
    return description;
}

std::string aggregateUIDFor(int processID) {
    return aggregateUIDPrefix + std::to_string(processID);
}

AggregateDescription aggregateDescriptionFor(const std::string& aggregateUID,
                                             const std::string& outputUID,
                                             const std::string& tapUID) {
    AggregateDescription description;
    description.name = aggregateDeviceName;
    description.uid = aggregateUID;
    description.mainSubDeviceUID = outputUID;
    description.isPrivate = true;
    description.stacked = false;
    description.tapAutoStart = true;
    description.subDeviceUID = outputUID;
    description.tapUID = tapUID;
    description.tapDrift = true;
    return description;
}

void CaptureDevice::reset() {
    tapID_ = 0;
    aggregateID_ = 0;
    captureID_ = 0;
    procID_.reset();
    deviceStarted_ = false;
}

std::variant<CaptureFormat, SetupFailure> CaptureDevice::open(int processID,
                                                           CaptureSource source) {
    if (source == CaptureSource::microphone) return openMicrophone();
    const PropertyRead<AudioObjectID> output = hardware_.defaultOutputDevice();
    if (output.status != 0) return SetupFailure{"defaultOutputDevice", output.status};
    recordedDevice_ = output.value;

    const std::optional<std::string> outputUID =
        objectUID(hardware_, recordedDevice_, kSelectorDeviceUID);
    if (!outputUID) return SetupFailure{"defaultOutputUID", -1};

    // Ids are kept only from calls that succeeded, so a failed call leaves nothing to
    // release.
    AudioObjectID tap = 0;
    if (OSStatus status = hardware_.createProcessTap(systemTapDescription(), tap)) {
        return SetupFailure{"createProcessTap", status};
    }
    tapID_ = tap;

    const std::optional<std::string> tapUID = objectUID(hardware_, tapID_, kSelectorTapUID);
    if (!tapUID) return SetupFailure{"tapUID", -1};

    const std::string aggregateUID = aggregateUIDFor(processID);
    AudioObjectID aggregate = 0;
    if (OSStatus status = hardware_.createAggregateDevice(
            aggregateDescriptionFor(aggregateUID, *outputUID, *tapUID), aggregate)) {
        return SetupFailure{"createAggregateDevice", status};
    }
    aggregateID_ = aggregate;
    captureID_ = aggregate;
    // The output device's rate, not the aggregate's format, is what the tap delivers.
    return readFormat(aggregateID_, unusableRateAtStartMessage);
}

std::variant<CaptureFormat, SetupFailure> CaptureDevice::openMicrophone() {
    const PropertyRead<AudioObjectID> input = hardware_.defaultInputDevice();
    if (input.status != 0) return SetupFailure{"defaultInputDevice", input.status};
    recordedDevice_ = input.value;
    captureID_ = input.value;
    return readFormat(captureID_, unusableInputRateAtStartMessage);
}

std::variant<CaptureFormat, SetupFailure> CaptureDevice::readFormat(
    AudioObjectID device, const char* unusableRateMessage) {
    const PropertyRead<std::uint32_t> format = hardware_.inputChannelsPerFrame(device);
    if (format.status != 0) return SetupFailure{"streamFormat", format.status};

    const PropertyRead<double> startupRate = hardware_.nominalSampleRate(recordedDevice_);
    if (startupRate.status != 0) return SetupFailure{"nominalSampleRate", startupRate.status};

    std::optional<Upsampler> upsampler = Upsampler::create(startupRate.value, ringCapacitySamples);
    if (!upsampler) {
        SetupFailure failure{"unusableSampleRate", -1};
        failure.extras["expectedSampleRate"] = static_cast<std::int64_t>(sampleRate);
        failure.extras["actualSampleRate"] = startupRate.value;
        failure.extras["message"] = unusableRateMessage;
        return failure;
    }
    return CaptureFormat{startupRate.value, static_cast<std::int64_t>(format.value),
                         std::move(*upsampler)};
}

std::optional<SetupFailure> CaptureDevice::start(AudioDeviceIOBlock ioBlock) {
    AudioDeviceIOProcID proc = 0;
    if (OSStatus status = hardware_.createIOProcIDWithBlock(proc, captureID_, std::move(ioBlock))) {
        return SetupFailure{"createIOProc", status};
    }
    procID_ = proc;
    if (OSStatus status = hardware_.deviceStart(captureID_, proc)) {
        return SetupFailure{"deviceStart", status};
    }
    deviceStarted_ = true;
    return std::nullopt;
}

void CaptureDevice::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (procID_) {
        if (deviceStarted_) (void)hardware_.deviceStop(captureID_, *procID_);
        (void)hardware_.destroyIOProcID(captureID_, *procID_);
    }
    if (aggregateID_ != 0) (void)hardware_.destroyAggregateDevice(aggregateID_);
    if (tapID_ != 0) (void)hardware_.destroyProcessTap(tapID_);
}

}  // namespace tovik
