#include "backends/fake/audio/fake_audio_hardware.h"

#include <utility>

namespace tovik {
namespace {
// The status a read of an unknown object answers ('!obj').
constexpr OSStatus badObject = 0x216F626A;
}  // namespace

bool FakeAudioHardware::deliver(const AudioBufferList& input, const AudioTimeStamp& inputTime) {
    if (!block_ || !started_) return false;
    block_(input, inputTime);
    return true;
}

bool FakeAudioHardware::deliver(const std::vector<float>& interleaved, std::uint32_t channels,
                                const AudioTimeStamp& inputTime) {
    AudioBuffer buffer{channels, static_cast<std::uint32_t>(interleaved.size() * sizeof(float)),
                       interleaved.data()};
    return deliver(AudioBufferList{1, &buffer}, inputTime);
}

PropertyRead<AudioObjectID> FakeAudioHardware::defaultOutputDevice() { return defaultOutput; }

PropertyRead<AudioObjectID> FakeAudioHardware::defaultInputDevice() { return defaultInput; }

PropertyRead<std::optional<std::string>> FakeAudioHardware::stringProperty(
    AudioObjectID object, std::uint32_t selector) {
    if (selector == kSelectorDeviceUID && object == defaultOutput.value) return outputUID;
    if (selector == kSelectorTapUID && object == tapToCreate) return tapUID;
    return {badObject, std::nullopt};
}

PropertyRead<std::uint32_t> FakeAudioHardware::inputChannelsPerFrame(AudioObjectID device) {
    if (device != aggregateToCreate && device != defaultInput.value) return {badObject, 0};
    return inputChannels;
}

PropertyRead<double> FakeAudioHardware::nominalSampleRate(AudioObjectID device) {
    ++nominalRateReads;
    if (onNominalRateRead) onNominalRateRead(device);
    if (device != defaultOutput.value && device != defaultInput.value) return {badObject, 0.0};
    return nominalRate;
}

OSStatus FakeAudioHardware::createProcessTap(const TapDescription& description,
                                             AudioObjectID& tap) {
    calls.push_back("createProcessTap");
    lastTapDescription = description;
    if (createTapStatus != 0) return createTapStatus;
    tap = tapToCreate;
    return 0;
}

OSStatus FakeAudioHardware::destroyProcessTap(AudioObjectID tap) {
    calls.push_back("destroyProcessTap " + std::to_string(tap));
    return 0;
}

OSStatus FakeAudioHardware::createAggregateDevice(const AggregateDescription& description,
                                                  AudioObjectID& device) {
    calls.push_back("createAggregateDevice");
    lastAggregateDescription = description;
    if (createAggregateStatus != 0) return createAggregateStatus;
    device = aggregateToCreate;
    return 0;
}

OSStatus FakeAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    calls.push_back("destroyAggregateDevice " + std::to_string(device));
    return 0;
}

OSStatus FakeAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID& proc,
                                                    AudioObjectID device,
                                                    AudioDeviceIOBlock block) {
    calls.push_back("createIOProcIDWithBlock " + std::to_string(device));
    if (createIOProcStatus != 0) return createIOProcStatus;
    block_ = std::move(block);
    proc = procToCreate;
    return 0;
}

OSStatus FakeAudioHardware::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc) {
    calls.push_back("destroyIOProcID " + std::to_string(device) + " " + std::to_string(proc));
    block_ = nullptr;  // the block's owner may go away now
    return 0;
}

OSStatus FakeAudioHardware::deviceStart(AudioObjectID device, AudioDeviceIOProcID proc) {
    calls.push_back("deviceStart " + std::to_string(device) + " " + std::to_string(proc));
    if (deviceStartStatus != 0) return deviceStartStatus;
    started_ = true;
    if (onDeviceStart) onDeviceStart();
    return 0;
}

OSStatus FakeAudioHardware::deviceStop(AudioObjectID device, AudioDeviceIOProcID proc) {
    calls.push_back("deviceStop " + std::to_string(device) + " " + std::to_string(proc));
    started_ = false;
    return 0;
}

std::uint64_t FakeAudioHardware::currentHostTime() { return hostClock ? hostClock() : hostNow; }

std::uint64_t FakeAudioHardware::hostTimeToNanos(std::uint64_t hostTime) {
    return hostTime * nanosPerTickNumerator / nanosPerTickDenominator;
}

std::optional<OSStatus> FakeAudioHardware::captureLost() { return lostStatus; }

void FakeAudioHardware::setDeviceListener(std::function<void()> listener) {
    listener_ = std::move(listener);
}

bool FakeAudioHardware::notifyDeviceListener() {
    if (!listener_) return false;
    listener_();
    return true;
}

}  // namespace tovik
