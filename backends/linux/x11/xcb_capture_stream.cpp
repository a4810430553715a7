#include "backends/linux/x11/xcb_capture_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "backends/linux/system/monotonic_clock.h"
#include "backends/linux/capture/frame_pacer.h"
#include "backends/linux/capture/letterbox.h"
#include "backends/linux/x11/server_time.h"
#include "backends/linux/x11/window_grabber.h"
#include "core/common/serial_queue.h"

namespace tovik {
Fallible<std::shared_ptr<CaptureStream>> XcbCaptureStream::create(
    const std::string& displayName, const CaptureWindow& window,
    const StreamConfiguration& configuration, StreamOutput& output, SerialQueue& queue,
    std::shared_ptr<CaptureFailure> failure) {
    using Result = Fallible<std::shared_ptr<CaptureStream>>;
    if (configuration.width <= 0 || configuration.height <= 0) {
        return Result{std::nullopt, PlatformError{"the stream's canvas size is not positive"}};
    }
    std::string error;
    std::unique_ptr<XConnection> connection = XConnection::open(displayName, error);
    if (!connection) return Result{std::nullopt, PlatformError{error}};
    if (!connection->extensions().composite) {
        return Result{std::nullopt,
                      PlatformError{"the X display lacks the Composite extension (0.2 or later)"}};
    }
    if (!connection->extensions().damage) {
        return Result{std::nullopt,
                      PlatformError{"the X display lacks the Damage or XFixes extension"}};
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        return Result{std::nullopt,
                      PlatformError{std::string("eventfd failed: ") + std::strerror(errno)}};
    }
    std::shared_ptr<CaptureStream> stream(
        new XcbCaptureStream(std::move(connection), window.windowID, configuration, output, queue,
                             std::move(failure), wakeFd));
    return Result{std::move(stream), std::nullopt};
}

XcbCaptureStream::XcbCaptureStream(std::unique_ptr<XConnection> connection, xcb_window_t window,
                                   const StreamConfiguration& configuration, StreamOutput& output,
                                   SerialQueue& queue, std::shared_ptr<CaptureFailure> failure,
                                   int wakeFd)
    : connection_(std::move(connection)),
      pool_(CanvasPool::make(configuration.width, configuration.height,
                             std::max(configuration.queueDepth, 1))),
      frameIntervalNanos_(frameIntervalNanos(configuration.minimumFrameInterval)),
      output_(output),
      queue_(queue),
      failure_(std::move(failure)),
      wakeFd_(wakeFd),
      target_(window) {}

XcbCaptureStream::~XcbCaptureStream() {
    {
        std::lock_guard api(apiMutex_);
        {
            std::lock_guard state(stateMutex_);
            running_ = false;
            ending_ = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
    }
    close(wakeFd_);
}

void XcbCaptureStream::startCapture() {
    std::lock_guard api(apiMutex_);
    {
        std::lock_guard state(stateMutex_);
        if (running_) return;
    }
    // A thread told to end by stopCapture finishes its current picture at most.
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard state(stateMutex_);
        running_ = true;
        ending_ = false;
    }
    thread_ = std::thread(&XcbCaptureStream::run, this);
}

void XcbCaptureStream::stopCapture() {
    std::lock_guard api(apiMutex_);
    {
        std::lock_guard state(stateMutex_);
        if (!running_) return;
        running_ = false;
        ending_ = true;
    }
    wake();
}

void XcbCaptureStream::updateContentFilter(const CaptureWindow& window) {
    {
        std::lock_guard state(stateMutex_);
        target_ = window.windowID;
    }
    wake();
}

void XcbCaptureStream::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread; nothing else can fail here.
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
}

void XcbCaptureStream::run() {
    XConnection& x = *connection_;
    xcb_connection_t* c = x.get();
    WindowGrabber grabber(x);
    bool dirty = true;  // the first picture of a window is taken at once
    // When the pending change was first reported; absent for a new or resized window.
    std::optional<std::uint64_t> changedAt;
    std::uint64_t lastStamp = 0;
    FramePacer pacer(frameIntervalNanos_);
    Letterbox letterbox;

    for (;;) {
        xcb_window_t target;
        {
            std::lock_guard state(stateMutex_);
            if (ending_) break;
            target = target_;
        }
        if (grabber.window() != target) {
            grabber.target(target);
            dirty = true;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::optional<std::uint32_t> serverMs;
            if (grabber.handleEvent(event, &serverMs)) {
                // A change the pacing lets through at once is taken right away: its picture
                // stands for the server's time of the change. One that must wait for its
                // slot may be followed by more changes before the picture is read, so that
                // picture stands for the read.
                const std::uint64_t now = monotonicClockNanos();
                if (!dirty && serverMs && pacer.mayTakeAt(now)) {
                    changedAt = serverTimeToMonotonicNanos(*serverMs, now);
                }
                dirty = true;
            }
            std::free(event);
        }
        if (x.broken()) {
            // The display has gone: nothing more can be captured.
            failure_->report(x.lossDescription());
            break;
        }

        const std::uint64_t now = monotonicClockNanos();
        if (dirty && pacer.mayTakeAt(now)) {
            bool delivered = false;
            if (std::shared_ptr<CanvasSlot> slot = pool_->acquire()) {
                dirty = false;
                const std::optional<std::uint64_t> change = std::exchange(changedAt, std::nullopt);
                if (std::optional<WindowGrabber::Image> image = grabber.grab()) {
                    pacer.taken(image->requestedAtNanos);
                    letterbox.place(image->data, image->stride, image->width, image->height, *slot);
                    // A picture stands for the moment its change was reported (the server's
                    // time of the damage) when nothing held it back; otherwise, and for a
                    // new or resized window, for the moment its pixels were asked for.
                    // Stamps only ever grow.
                    std::uint64_t stamp = change.value_or(image->requestedAtNanos);
                    stamp = std::min(stamp, image->requestedAtNanos);
                    stamp = std::max(stamp, lastStamp + 1);
                    lastStamp = stamp;
                    deliver(slot, stamp);
                    delivered = true;
                }
            }
            // With every buffer still downstream the change stays pending; a window that
            // cannot be read waits for its next change. Either way, an interval later.
            if (!delivered) pacer.postpone(now);
            continue;  // look at what arrived meanwhile before waiting
        }

        xcb_flush(c);
        // Wait for an X event or a command; with a change pending, until the pacer allows.
        timespec timeout{};
        if (dirty) {
            const std::uint64_t left = pacer.nextAllowed() - now;
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000u);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000u);
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (ppoll(fds, 2, dirty ? &timeout : nullptr, nullptr) > 0 &&
            (fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t read_ = read(wakeFd_, &count, sizeof count);
        }
    }
}

void XcbCaptureStream::deliver(const std::shared_ptr<CanvasSlot>& slot,
                               std::uint64_t capturedAtNanos) {
    queue_.async([output = &output_, buffer = canvasPicture(slot, capturedAtNanos)] {
        output->didOutputSampleBuffer(buffer, StreamOutputType::screen);
    });
}

}  // namespace tovik
