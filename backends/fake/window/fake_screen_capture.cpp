#include "backends/fake/window/fake_screen_capture.h"

#include <utility>

namespace tovik::fake_window {

class FakeScreenCapture::Stream final : public CaptureStream {
  public:
    Stream(std::vector<std::string>& operations, std::vector<std::string>& preparations,
           StreamOutput& output, SerialQueue& queue)
        : operations_(operations), preparations_(preparations), output_(output), queue_(queue) {}

    void startCapture() override {
        operations_.push_back("start");
        capturing_ = true;
    }
    void stopCapture() override {
        operations_.push_back("stop");
        capturing_ = false;
    }
    void updateContentFilter(const CaptureWindow& window) override {
        operations_.push_back("filter " + std::to_string(window.windowID));
    }
    void prepareContentFilter(const std::optional<CaptureWindow>& window) override {
        preparations_.push_back(window ? "prepare " + std::to_string(window->windowID)
                                       : std::string("prepare none"));
    }

    bool deliver(const SampleBuffer& buffer, StreamOutputType type) {
        if (!capturing_) return false;
        queue_.async(
            [&output = output_, buffer, type] { output.didOutputSampleBuffer(buffer, type); });
        queue_.sync([] {});
        return true;
    }

  private:
    std::vector<std::string>& operations_;
    std::vector<std::string>& preparations_;
    StreamOutput& output_;
    SerialQueue& queue_;
    bool capturing_ = false;
};

FakeScreenCapture::FakeScreenCapture(std::vector<ScreenSnapshot> script,
                                     std::uint32_t mainDisplayID)
    : script_(std::move(script)), mainDisplayID_(mainDisplayID) {}

Fallible<ShareableContent> FakeScreenCapture::shareableContent() {
    if (script_.empty()) return {std::nullopt, PlatformError{"no snapshot scripted"}};
    return script_[position_].content;
}

std::optional<FrontmostApplication> FakeScreenCapture::frontmostApplication() {
    if (script_.empty()) return std::nullopt;
    return script_[position_].frontmost;
}

std::vector<WindowListEntry> FakeScreenCapture::windowList() {
    if (script_.empty()) return {};
    return script_[position_].windowList;
}

Fallible<std::shared_ptr<CaptureStream>> FakeScreenCapture::createStream(
    const CaptureWindow& window, const StreamConfiguration& configuration, StreamOutput& output,
    SerialQueue& queue) {
    operations_.push_back("create " + std::to_string(window.windowID));
    lastConfiguration_ = configuration;
    lastQueueLabel_ = queue.label();
    if (streamError_) return {std::nullopt, streamError_};
    auto stream = std::make_shared<Stream>(operations_, preparations_, output, queue);
    newest_ = stream;
    return {stream, std::nullopt};
}

std::optional<PlatformError> FakeScreenCapture::stoppedWithError() {
    if (stopError_ && position_ >= stopPosition_) return stopError_;
    return std::nullopt;
}

void FakeScreenCapture::advance() {
    if (position_ + 1 < script_.size()) ++position_;
}

bool FakeScreenCapture::deliver(const SampleBuffer& buffer, StreamOutputType type) {
    auto stream = newest_.lock();
    return stream && stream->deliver(buffer, type);
}

SampleBuffer picture(std::int64_t presentationMs) {
    SampleBuffer buffer;
    buffer.valid = true;
    buffer.presentationTime = MediaTime::make(presentationMs, 1000);
    buffer.pixels = std::make_shared<const PixelBuffer>();
    return buffer;
}

}  // namespace tovik::fake_window
