#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backends/linux/capture/canvas_pool.h"
#include "backends/linux/capture/capture_failure.h"
#include "backends/linux/x11/x_connection.h"
#include "seams/screen_capture.h"

namespace tovik {

// A capture stream for one window at a time. While started, one capture thread waits for
// the window's content to change, reads it (at most once per minimumFrameInterval),
// converts it into an I420 canvas buffer (scaled to fit, letterboxed) and hands it to the
// output on the given queue. A static window costs nothing but the wait. At most
// queueDepth pictures are out at once: when all buffers are still held downstream, the
// picture is taken later. When its connection breaks (the display went away), the
// thread reports it to `failure` and ends.
class XcbCaptureStream : public CaptureStream {
  public:
    // Opens the stream's own connection to the display; fails when it cannot, or when the
    // server lacks Composite or Damage.
    static Fallible<std::shared_ptr<CaptureStream>> create(const std::string& displayName,
                                                           const CaptureWindow& window,
                                                           const StreamConfiguration& configuration,
                                                           StreamOutput& output, SerialQueue& queue,
                                                           std::shared_ptr<CaptureFailure> failure);
    ~XcbCaptureStream() override;

    void startCapture() override;
    void stopCapture() override;
    void updateContentFilter(const CaptureWindow& window) override;

  private:
    XcbCaptureStream(std::unique_ptr<XConnection> connection, xcb_window_t window,
                     const StreamConfiguration& configuration, StreamOutput& output,
                     SerialQueue& queue, std::shared_ptr<CaptureFailure> failure, int wakeFd);
    void run();
    void wake();
    void deliver(const std::shared_ptr<CanvasSlot>& slot, std::uint64_t capturedAtNanos);

    std::unique_ptr<XConnection> connection_;  // used by the capture thread only
    std::shared_ptr<CanvasPool> pool_;
    std::uint64_t frameIntervalNanos_;
    StreamOutput& output_;
    SerialQueue& queue_;
    std::shared_ptr<CaptureFailure> failure_;
    int wakeFd_;  // an eventfd that interrupts the capture thread's wait

    std::mutex apiMutex_;  // start, stop and destruction one at a time
    std::thread thread_;

    std::mutex stateMutex_;  // guards the three below, shared with the capture thread
    xcb_window_t target_;
    bool running_ = false;  // a capture thread is running and not told to end
    bool ending_ = false;   // the capture thread is told to end
};

}  // namespace tovik
