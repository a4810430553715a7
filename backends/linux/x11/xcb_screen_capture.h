#pragma once
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/capture/capture_failure.h"
#include "backends/linux/x11/x_connection.h"
#include "seams/screen_capture.h"

namespace tovik {

// ScreenCapture on an X11 display through xcb. Windows are the window manager's client
// windows that are shown (EWMH client list, mapped, not minimised), identified by WM_CLASS
// and their owner's pid; displays are the RandR outputs; each capture stream reads one
// window through Composite on its own connection and thread.
//
// Sizes are in logical pixels: the displays' and windows' pixel sizes divided by the
// desktop's scale factor (Xft.dpi / 96, read once when the display is opened), the
// displays' rounded to even. A connection that breaks is not opened again: the display
// has gone, and capture has stopped with that error.
class XcbScreenCapture : public ScreenCapture {
  public:
    // displayName: an X display such as ":1"; empty means $DISPLAY. Nothing is opened
    // until the first call.
    explicit XcbScreenCapture(std::string displayName = {});
    ~XcbScreenCapture() override;

    Fallible<ShareableContent> shareableContent() override;
    std::optional<FrontmostApplication> frontmostApplication() override;
    std::vector<WindowListEntry> windowList() override;
    std::uint32_t mainDisplayID() override;
    Fallible<std::shared_ptr<CaptureStream>> createStream(const CaptureWindow& window,
                                                          const StreamConfiguration& configuration,
                                                          StreamOutput& output,
                                                          SerialQueue& queue) override;
    std::optional<PlatformError> stoppedWithError() override;

  private:
    // The open connection, opened on first use; nullptr with the reason in error when
    // the display cannot be opened, or once the connection has broken.
    XConnection* connection(std::string& error);
    Rect logical(const Rect& frame) const;

    std::string displayName_;
    std::unique_ptr<XConnection> connection_;
    double scaleFactor_ = 1.0;
    std::shared_ptr<CaptureFailure> failure_ = std::make_shared<CaptureFailure>();
};

}  // namespace tovik
