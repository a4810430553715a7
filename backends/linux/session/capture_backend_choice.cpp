#include "backends/linux/session/capture_backend_choice.h"

#include <algorithm>

namespace tovik {
namespace {

bool isXwayland(const std::vector<std::string>& outputNames) {
    return std::any_of(outputNames.begin(), outputNames.end(),
                       [](const std::string& name) { return name.starts_with("XWAYLAND"); });
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string refusalFor(const SessionFacts& facts) {
    const std::string desktop = facts.currentDesktop.empty()
                                    ? "an unnamed desktop (XDG_CURRENT_DESKTOP is unset)"
                                    : "desktop " + quoted(facts.currentDesktop);
    std::string xSide;
    if (facts.xOutputNames) {
        xSide = "the X display " + quoted(facts.xDisplay) +
                " is Xwayland, which shows only X11 windows";
    } else if (facts.xDisplay.empty()) {
        xSide = "there is no X display (DISPLAY is unset)";
    } else {
        xSide = "the X display " + quoted(facts.xDisplay) + " cannot be opened";
    }
    return "wayland session on " + desktop +
           ": no window capture backend serves this desktop yet, and " + xSide + "; " +
           kForcedBackendVariable + "=x11 forces the X11 backend";
}

}  // namespace

std::optional<CaptureBackendKind> waylandBackendFor(std::string_view desktops) {
    // XDG_CURRENT_DESKTOP lists the desktop's names, most specific first ("ubuntu:GNOME").
    while (!desktops.empty()) {
        const std::size_t colon = desktops.find(':');
        const std::string_view desktop = desktops.substr(0, colon);
        if (desktop == "GNOME") return CaptureBackendKind::gnome;
        if (desktop == "KDE") return CaptureBackendKind::kde;
        if (colon == std::string_view::npos) break;
        desktops.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

CaptureBackendChoice chooseCaptureBackend(const SessionFacts& facts) {
    if (!facts.forcedBackend.empty()) {
        if (facts.forcedBackend == "x11") return {CaptureBackendKind::x11, {}};
        if (facts.forcedBackend == "gnome") return {CaptureBackendKind::gnome, {}};
        if (facts.forcedBackend == "kde") return {CaptureBackendKind::kde, {}};
        return {std::nullopt, std::string(kForcedBackendVariable) + "=" +
                                  quoted(facts.forcedBackend) +
                                  " names no window capture backend (there is: x11, gnome, kde)"};
    }
    const bool waylandVariables = !facts.waylandDisplay.empty() || facts.sessionType == "wayland";
    const bool xwayland = facts.xOutputNames && isXwayland(*facts.xOutputNames);
    const bool noXDisplay = !facts.xOutputNames;
    const bool wayland = xwayland || (waylandVariables && noXDisplay);
    if (!wayland) return {CaptureBackendKind::x11, {}};
    if (auto backend = waylandBackendFor(facts.currentDesktop)) return {backend, {}};
    return {std::nullopt, refusalFor(facts)};
}

}  // namespace tovik
