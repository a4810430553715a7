#include "core/window/window_selection.h"

#include <cmath>

namespace tovik {
namespace {

constexpr double kMinimumListedDimension = 2;

bool tooSmallInList(const WindowListEntry& entry) {
    if (!entry.bounds) return false;  // no bounds: not a reason to skip
    const auto& bounds = *entry.bounds;
    return !bounds.width || *bounds.width < kMinimumListedDimension || !bounds.height ||
           *bounds.height < kMinimumListedDimension;
}

}  // namespace

std::optional<CaptureWindow> frontmostWindow(const ShareableContent& content,
                                             const std::optional<FrontmostApplication>& frontmost,
                                             const std::vector<WindowListEntry>& windowList) {
    if (!frontmost) return std::nullopt;
    for (const auto& entry : windowList) {
        if (!entry.ownerPID || *entry.ownerPID != frontmost->processID) continue;
        if (!entry.windowNumber) continue;
        if (tooSmallInList(entry)) continue;
        for (const auto& window : content.windows) {
            if (window.windowID == *entry.windowNumber) return window;
        }
    }
    return std::nullopt;
}

std::optional<CaptureWindow> usableWindow(const ShareableContent& content,
                                          const std::optional<FrontmostApplication>& frontmost,
                                          const std::vector<WindowListEntry>& windowList) {
    auto window = frontmostWindow(content, frontmost, windowList);
    if (!window) return std::nullopt;
    // Width and height of a rectangle are its extents whatever the sign of its size.
    double width = std::fabs(window->frame.width);
    double height = std::fabs(window->frame.height);
    if (!(width >= minFollowableDimension) || !(height >= minFollowableDimension))
        return std::nullopt;
    return window;
}

std::optional<CaptureWindow> frontmostWindow(const ShareableContent& content,
                                             ScreenCapture& screenCapture) {
    auto frontmost = screenCapture.frontmostApplication();
    return frontmostWindow(content, frontmost, screenCapture.windowList());
}

std::optional<CaptureWindow> usableWindow(const ShareableContent& content,
                                          ScreenCapture& screenCapture) {
    auto frontmost = screenCapture.frontmostApplication();
    return usableWindow(content, frontmost, screenCapture.windowList());
}

}  // namespace tovik
