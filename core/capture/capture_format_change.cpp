#include "core/capture/capture_format_change.h"

#include <utility>

#include "core/capture/audio_constants.h"
#include "core/frame/error_exit.h"

namespace tovik {

std::optional<int> adoptCaptureFormatChange(FrameOutput& output, AudioHardware& hardware,
                                            AudioObjectID defaultOutput, StatusWriter& writer,
                                            const std::function<void()>& teardown) {
    const PropertyRead<double> read = hardware.nominalSampleRate(defaultOutput);
    if (read.status != 0) return std::nullopt;  // try again at the next check
    const double previous = output.activeInputRate();
    const double rate = read.value;
    if (rate == previous) return std::nullopt;  // a NaN rate counts as a change
    std::optional<Upsampler> next = Upsampler::create(rate, ringCapacitySamples);
    if (!next) {
        StatusRecord extras = StatusRecord::object();
        extras["previousSampleRate"] = previous;
        extras["actualSampleRate"] = rate;
        extras["message"] = unusableRateWhileRunningMessage;
        return reportErrorAndExit(writer, teardown, "unusableSampleRate", -1, extras);
    }
    (void)output.drainConvertWrite();  // still at the old rate
    StatusRecord changed = StatusRecord::object();
    changed["type"] = "sampleRateChanged";
    changed["fromSampleRate"] = previous;
    changed["toSampleRate"] = rate;
    writer.emitStatus(changed);
    output.adoptConverter(std::move(*next), rate);
    return std::nullopt;
}

}  // namespace tovik
