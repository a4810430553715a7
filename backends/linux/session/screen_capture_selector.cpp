#include "backends/linux/session/screen_capture_selector.h"

#include "backends/linux/session/capture_backend_choice.h"
#include "backends/linux/gnome/gnome_screen_capture.h"
#include "backends/linux/kde/kde_screen_capture.h"
#include "backends/linux/session/refused_screen_capture.h"
#include "backends/linux/x11/xcb_screen_capture.h"

namespace tovik {

std::unique_ptr<ScreenCapture> selectScreenCapture(const SessionFacts& facts) {
    const CaptureBackendChoice choice = chooseCaptureBackend(facts);
    if (!choice.backend) return std::make_unique<RefusedScreenCapture>(choice.refusal);
    switch (*choice.backend) {
        case CaptureBackendKind::x11:
            return std::make_unique<XcbScreenCapture>(facts.xDisplay);
        case CaptureBackendKind::gnome:
            return std::make_unique<GnomeScreenCapture>();
        case CaptureBackendKind::kde:
            return std::make_unique<KdeScreenCapture>();
    }
    return std::make_unique<RefusedScreenCapture>("unknown capture backend");
}

}  // namespace tovik
