#include "core/window/stream_setup.h"

namespace tovik {

StreamConfiguration makeStreamConfiguration(std::int32_t canvasWidth, std::int32_t canvasHeight) {
    StreamConfiguration configuration;
    configuration.width = canvasWidth;
    configuration.height = canvasHeight;
    configuration.scalesToFit = true;
    configuration.minimumFrameInterval = MediaTime::make(1, 30);
    configuration.queueDepth = 5;
    return configuration;
}

Fallible<std::shared_ptr<CaptureStream>> startStream(ScreenCapture& screenCapture,
                                                     const CaptureWindow& pointedAt,
                                                     const StreamConfiguration& configuration,
                                                     Output& output, SerialQueue& sampleQueue) {
    auto created = screenCapture.createStream(pointedAt, configuration, output, sampleQueue);
    if (created.value && *created.value) return {created.value, std::nullopt};
    // A backend that hands back neither a stream nor an error still gets an error here.
    return {std::nullopt,
            created.error.value_or(PlatformError{"the capture stream could not be created"})};
}

}  // namespace tovik
