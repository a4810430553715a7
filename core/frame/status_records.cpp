#include "core/frame/status_records.h"

#include "core/capture/audio_constants.h"

namespace tovik {

StatusRecord argumentIgnoredRecord(const std::string& argument) {
    StatusRecord record = StatusRecord::object();
    record["type"] = "argumentIgnored";
    record["argument"] = argument;
    return record;
}

StatusRecord readyRecord(const HelperArguments& arguments, double activeInputRate,
                         std::int64_t inputChannels) {
    StatusRecord record = StatusRecord::object();
    record["type"] = "ready";
    record["sampleRate"] = static_cast<std::int64_t>(sampleRate);
    record["inputSampleRate"] = activeInputRate;
    record["channels"] = 1;
    record["frameBytes"] = frameBytes;
    record["inputChannels"] = inputChannels;
    if (arguments.microphone) record["microphone"] = true;
    if (arguments.speakerIntervalMs) record["speakerIntervalMs"] = *arguments.speakerIntervalMs;
    if (arguments.timestamps) {
        record["timestamps"] = true;
        record["captureTimeBytes"] = captureTimeBytes;
    }
    return record;
}

}  // namespace tovik
