#include "backends/linux/window/xcb_screen_capture.h"

#include <utility>

#include "backends/linux/window/client_windows.h"
#include "backends/linux/window/owner_pid.h"
#include "backends/linux/window/randr_displays.h"
#include "backends/linux/window/x_properties.h"
#include "backends/linux/window/xcb_capture_stream.h"

namespace tovik {

XcbScreenCapture::XcbScreenCapture(std::string displayName)
    : displayName_(std::move(displayName)) {}

XcbScreenCapture::~XcbScreenCapture() = default;

XConnection* XcbScreenCapture::connection(std::string& error) {
    if (connection_ && connection_->broken()) connection_.reset();
    if (!connection_) connection_ = XConnection::open(displayName_, error);
    return connection_.get();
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
        window.frame = client.frame;
        // On X11 the WM_CLASS class is both the application's identifier and its name.
        window.owningApplication = RunningApplication{client.wmClass, client.wmClass, client.pid};
        content.windows.push_back(std::move(window));
    }
    content.displays = readDisplayLayout(*x).displays;
    if (x->broken())
        return {std::nullopt, PlatformError{"the connection to the X display was lost"}};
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
        entry.bounds = WindowBounds{it->frame.width, it->frame.height};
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
    return XcbCaptureStream::create(displayName_, window, configuration, output, queue);
}

}  // namespace tovik
