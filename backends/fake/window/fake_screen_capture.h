#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/serial_queue.h"
#include "seams/screen_capture.h"

namespace tovik::fake_window {

// What the screen looks like at one poll: the shareable content (or the error fetching
// it), the frontmost application and the front-to-back window list.
struct ScreenSnapshot {
    Fallible<ShareableContent> content;
    std::optional<FrontmostApplication> frontmost;
    std::vector<WindowListEntry> windowList;
};

// A screen that follows a script of snapshots: every query answers from the current
// snapshot, advance() moves to the next one (the last one stays). Streams are recorded
// as operations, in order: "create <id>", "start", "stop", "filter <id>"; the windows
// they were told to prepare apart, in order: "prepare <id>", "prepare none".
class FakeScreenCapture final : public ScreenCapture {
  public:
    explicit FakeScreenCapture(std::vector<ScreenSnapshot> script, std::uint32_t mainDisplayID = 1);

    Fallible<ShareableContent> shareableContent() override;
    std::optional<FrontmostApplication> frontmostApplication() override;
    std::vector<WindowListEntry> windowList() override;
    std::uint32_t mainDisplayID() override { return mainDisplayID_; }
    Fallible<std::shared_ptr<CaptureStream>> createStream(const CaptureWindow& window,
                                                          const StreamConfiguration& configuration,
                                                          StreamOutput& output,
                                                          SerialQueue& queue) override;
    std::optional<PlatformError> stoppedWithError() override;

    void advance();
    std::size_t position() const { return position_; }

    // Every later createStream fails with this error (a refusal when `refused`).
    void failStreamCreation(std::string description, bool refused = false) {
        streamError_ = PlatformError{std::move(description), refused};
    }

    // From snapshot `position` on, capture has stopped with this error (a refusal when
    // `refused`).
    void stopWithError(std::size_t position, std::string description, bool refused = false) {
        stopPosition_ = position;
        stopError_ = PlatformError{std::move(description), refused};
    }

    // Hands the buffer to the output of the newest stream, on its queue, and waits until
    // the output has taken it. False when there is no live stream or it is not capturing.
    bool deliver(const SampleBuffer& buffer, StreamOutputType type = StreamOutputType::screen);

    std::vector<std::string> operations() const { return operations_; }
    std::vector<std::string> preparations() const { return preparations_; }
    std::optional<StreamConfiguration> lastConfiguration() const { return lastConfiguration_; }
    std::string lastQueueLabel() const { return lastQueueLabel_; }

  private:
    class Stream;

    std::vector<ScreenSnapshot> script_;
    std::size_t position_ = 0;
    std::uint32_t mainDisplayID_;
    std::optional<PlatformError> streamError_;
    std::size_t stopPosition_ = 0;
    std::optional<PlatformError> stopError_;
    std::vector<std::string> operations_;
    std::vector<std::string> preparations_;
    std::weak_ptr<Stream> newest_;
    std::optional<StreamConfiguration> lastConfiguration_;
    std::string lastQueueLabel_;
};

// A picture of the given presentation time in milliseconds.
SampleBuffer picture(std::int64_t presentationMs);

}  // namespace tovik::fake_window
