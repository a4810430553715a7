#include "backends/linux/session/refused_screen_capture.h"

namespace tovik {

Fallible<ShareableContent> RefusedScreenCapture::shareableContent() {
    ShareableContent nothing;
    nothing.noSourcesReason = reason_;
    return {std::move(nothing), std::nullopt};
}

Fallible<std::shared_ptr<CaptureStream>> RefusedScreenCapture::createStream(
    const CaptureWindow&, const StreamConfiguration&, StreamOutput&, SerialQueue&) {
    return {std::nullopt, PlatformError{reason_}};
}

}  // namespace tovik
