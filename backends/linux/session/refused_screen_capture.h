#pragma once
#include <string>

#include "seams/screen_capture.h"

namespace tovik {

// The screen of a session that no capture backend serves: it lists no window and no
// display, and says why, so the program ends with "no-sources" and that reason before
// it writes anything.
class RefusedScreenCapture final : public ScreenCapture {
  public:
    explicit RefusedScreenCapture(std::string reason) : reason_(std::move(reason)) {}

    Fallible<ShareableContent> shareableContent() override;
    std::optional<FrontmostApplication> frontmostApplication() override { return std::nullopt; }
    std::vector<WindowListEntry> windowList() override { return {}; }
    std::uint32_t mainDisplayID() override { return 0; }
    Fallible<std::shared_ptr<CaptureStream>> createStream(const CaptureWindow& window,
                                                          const StreamConfiguration& configuration,
                                                          StreamOutput& output,
                                                          SerialQueue& queue) override;
    std::optional<PlatformError> stoppedWithError() override { return std::nullopt; }

  private:
    std::string reason_;
};

}  // namespace tovik
