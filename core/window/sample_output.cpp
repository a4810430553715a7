#include "core/window/sample_output.h"

namespace tovik {

void Output::didOutputSampleBuffer(const SampleBuffer& buffer, StreamOutputType type) {
    if (type != StreamOutputType::screen || stopped_) return;
    if (!buffer.valid) return;
    if (!writer_.isReadyForMoreMediaData()) {
        ++droppedPictures_;
        return;
    }
    if (!started_) {
        writer_.startSession(buffer.presentationTime);
        anchor_.anchor(buffer.presentationTime);
        started_ = true;
    }
    // A rejected append shows as the writer's failure when it is finished.
    writer_.appendSampleBuffer(buffer);
}

bool Output::markStopped() {
    stopped_ = true;
    return started_;
}

}  // namespace tovik
