#pragma once
#include <cstdint>

#include "core/window/session_anchor.h"
#include "seams/asset_writer.h"
#include "seams/screen_capture.h"

namespace tovik {

// Receives the captured pictures, starts the writing session and anchors the wall clock
// with the first accepted one, and appends every picture to the writer. Every operation
// runs on the sample queue, so its two flags need no lock.
class Output final : public StreamOutput {
  public:
    Output(AssetWriter& writer, SessionAnchor& anchor) : writer_(writer), anchor_(anchor) {}

    // Ignores other output types, invalid buffers and everything after markStopped();
    // drops a picture the writer is not ready for (never queued or retried), and counts it.
    void didOutputSampleBuffer(const SampleBuffer& buffer, StreamOutputType type) override;

    // Stops accepting pictures; returns whether a writing session was started.
    bool markStopped();

    // Pictures dropped because the writer's input was not ready: the encoder, or the
    // reader of standard output behind it, could not keep up.
    std::int64_t droppedPictures() const { return droppedPictures_; }

  private:
    AssetWriter& writer_;
    SessionAnchor& anchor_;
    bool started_ = false;
    bool stopped_ = false;
    std::int64_t droppedPictures_ = 0;
};

}  // namespace tovik
