#include "backends/linux/x11/xcb_screen_capture.h"

#include <utility>

#include "backends/linux/x11/client_windows.h"
#include "backends/linux/x11/desktop_scale.h"
#include "backends/linux/x11/owner_pid.h"
#include "backends/linux/x11/randr_displays.h"
#include "backends/linux/x11/x_properties.h"
#include "backends/linux/x11/xcb_capture_stream.h"

namespace tovik {

XcbScreenCapture::XcbScreenCapture(std::string displayName)
    : displayName_(std::move(displayName)) {}

XcbScreenCapture::~XcbScreenCapture() = default;

XConnection* XcbScreenCapture::connection(std::string& error) {
    if (connection_) {
        if (!connection_->broken()) return connection_.get();
        error = connection_->lossDescription();
        failure_->report(error);
        return nullptr;
    }
    connection_ = XConnection::open(displayName_, error);
    // The canvas is sized once, so the scale is read once.
    if (connection_) scaleFactor_ = readDesktopScale(*connection_);
    return connection_.get();
}

Rect XcbScreenCapture::logical(const Rect& frame) const {
    return Rect{frame.x / scaleFactor_, frame.y / scaleFactor_, frame.width / scaleFactor_,
                frame.height / scaleFactor_};
}

Fallible<ShareableContent> XcbScreenCapture::shareableContent() {
    std::string error;
    XConnection* x = connection(error);
    if (x == nullptr) return {std::nullopt, PlatformError{error}};
    ClientWindowsResult clients = readClientWindows(*x);
    if (clients.error) return {std::nullopt, PlatformError{*clients.error}};

    ShareableContent content;
    for (const ClientWindow& client : clients.windows) {
        CaptureWindow window;
        window.windowID = client.id;
        window.frame = logical(client.frame);
        // On X11 the WM_CLASS class is both the application's identifier and its name.
        window.owningApplication = RunningApplication{client.wmClass, client.wmClass, client.pid};
        content.windows.push_back(std::move(window));
    }
    for (const CaptureDisplay& display : readDisplayLayout(*x).displays) {
        content.displays.push_back(CaptureDisplay{display.displayID,
                                                  logicalEvenLength(display.width, scaleFactor_),
                                                  logicalEvenLength(display.height, scaleFactor_)});
    }
    if (x->broken()) {
        failure_->report(x->lossDescription());
        return {std::nullopt, PlatformError{x->lossDescription()}};
    }
    return {std::move(content), std::nullopt};
}

std::optional<FrontmostApplication> XcbScreenCapture::frontmostApplication() {
    std::string error;
    XConnection* x = connection(error);
    if (x == nullptr) return std::nullopt;
    std::optional<xcb_window_t> active = readActiveWindow(*x);
    if (!active) return std::nullopt;
    XReply<xcb_get_property_reply_t> wmClass =
        takeProperty(*x, requestProperty(*x, *active, XCB_ATOM_WM_CLASS, 256));
    FrontmostApplication application;
    // 0 when the owner cannot be told: then no window matches it, and the name is still
    // reported.
    application.processID = ownerPid(*x, *active);
    application.localizedName = wmClassOf(wmClass.get());
    return application;
}

std::vector<WindowListEntry> XcbScreenCapture::windowList() {
    std::string error;
    XConnection* x = connection(error);
    if (x == nullptr) return {};
    ClientWindowsResult clients = readClientWindows(*x);
    std::vector<WindowListEntry> entries;
    entries.reserve(clients.windows.size());
    // The client list runs bottom to top; this list runs front to back.
    for (auto it = clients.windows.rbegin(); it != clients.windows.rend(); ++it) {
        WindowListEntry entry;
        if (it->pid > 0) entry.ownerPID = it->pid;
        entry.windowNumber = it->id;
        const Rect frame = logical(it->frame);
        entry.bounds = WindowBounds{frame.width, frame.height};
        entries.push_back(entry);
    }
    return entries;
}

std::uint32_t XcbScreenCapture::mainDisplayID() {
    std::string error;
    XConnection* x = connection(error);
    if (x == nullptr) return 0;
    return readDisplayLayout(*x).mainDisplayID;
}

Fallible<std::shared_ptr<CaptureStream>> XcbScreenCapture::createStream(
    const CaptureWindow& window, const StreamConfiguration& configuration, StreamOutput& output,
    SerialQueue& queue) {
    return XcbCaptureStream::create(displayName_, window, configuration, output, queue, failure_);
}

std::optional<PlatformError> XcbScreenCapture::stoppedWithError() {
    if (connection_ && connection_->broken()) failure_->report(connection_->lossDescription());
    return failure_->error();
}

}  // namespace tovik
