#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "backends/linux/session/session_facts.h"

namespace tovik {

// The window capture backends there are. The X11 one serves X sessions; each Wayland
// desktop needs its own: GNOME's records windows through Mutter's screen cast, KDE
// Plasma's through KWin's window screen cast.
enum class CaptureBackendKind { x11, gnome, kde };

// The environment variable that forces a backend by name ("x11", "gnome", "kde"),
// whatever the session.
inline constexpr const char* kForcedBackendVariable = "TOVIK_WINDOW_BACKEND";

// A backend, or why none serves this session.
struct CaptureBackendChoice {
    std::optional<CaptureBackendKind> backend;
    std::string refusal;  // set when backend is absent: the "no-sources" detail
};

// The session is Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland",
// unless the X display is a real X server (a nested Xvfb or Xephyr, whose windows are
// all X11 windows); it is Wayland too when the X display is Xwayland (RandR outputs
// named XWAYLAND*), whatever the variables say. A Wayland session gets the backend of its
// desktop, or a refusal: the X11 backend would see only the Xwayland windows, follow the
// wrong window and miss the excluded applications. A forced backend wins over all this.
CaptureBackendChoice chooseCaptureBackend(const SessionFacts& facts);

// The Wayland backend of a desktop (XDG_CURRENT_DESKTOP, possibly a ":"-separated list);
// absent when none serves it.
std::optional<CaptureBackendKind> waylandBackendFor(std::string_view desktops);

}  // namespace tovik
