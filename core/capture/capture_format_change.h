#pragma once
#include <functional>
#include <optional>

#include "core/capture/frame_output.h"
#include "core/frame/status_writer.h"
#include "seams/audio_hardware.h"

namespace tovik {

// The message of the "error" line when the device's rate becomes unusable while running.
inline constexpr const char* unusableRateWhileRunningMessage =
    "Your audio output device changed to a format this app cannot read, so the other side "
    "could no longer be captured. Reconnect your headset before starting, then try again.";

// Re-reads the nominal rate of `defaultOutput`. On a change, drains and writes what the
// ring holds at the old rate, writes "sampleRateChanged" and switches converters. A
// failed read is ignored. A rate no converter accepts ends the run: the "error" line is
// written, `teardown` runs, and the exit status is returned for the caller to return at
// once.
[[nodiscard]] std::optional<int> adoptCaptureFormatChange(FrameOutput& output,
                                                          AudioHardware& hardware,
                                                          AudioObjectID defaultOutput,
                                                          StatusWriter& writer,
                                                          const std::function<void()>& teardown);

}  // namespace tovik
