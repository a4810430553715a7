#pragma once
#include <cstdint>
#include <memory>

#include "core/common/serial_queue.h"
#include "core/window/sample_output.h"
#include "seams/screen_capture.h"

namespace tovik {

// Label of the serial queue every stream delivers its pictures on.
inline constexpr const char* kSampleQueueLabel = "tovik.window-tap";

// The one configuration of every capture stream: the canvas size, scaled to fit, at
// most 30 pictures a second, queue depth 5.
StreamConfiguration makeStreamConfiguration(std::int32_t canvasWidth, std::int32_t canvasHeight);

// A capture stream of one window delivering screen pictures to output on sampleQueue;
// not started. The platform's error when the output cannot be attached.
Fallible<std::shared_ptr<CaptureStream>> startStream(ScreenCapture& screenCapture,
                                                     const CaptureWindow& pointedAt,
                                                     const StreamConfiguration& configuration,
                                                     Output& output, SerialQueue& sampleQueue);

}  // namespace tovik
