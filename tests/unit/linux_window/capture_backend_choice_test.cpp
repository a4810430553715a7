#include "backends/linux/session/capture_backend_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/session/screen_capture_selector.h"
#include "backends/linux/session/session_facts.h"

namespace tovik {
namespace {

using Names = std::vector<std::string>;
const Names kXvfb{"screen"};
const Names kXorg{"eDP-1", "HDMI-1", "DP-1"};
const Names kXwayland{"XWAYLAND0", "XWAYLAND1"};

struct Facts {
    std::string waylandDisplay, sessionType, desktop, forced;
    std::optional<Names> outputs;  // absent: no X display could be opened
    std::string display = ":0";
};

SessionFacts factsOf(const Facts& f) {
    return SessionFacts{
        f.waylandDisplay, f.sessionType, f.desktop, f.forced, f.outputs ? f.display : std::string(),
        f.outputs};
}

TEST(CaptureBackendChoiceTest, WaylandSessionsAreRefusedAndX11OnesGetTheX11Backend) {
    struct Case {
        const char* name;
        Facts facts;
        bool x11;  // otherwise refused
    };
    const Case cases[] = {
        {"plain X11 session", {"", "x11", "XFCE", "", kXorg}, true},
        {"nothing set at all, Xvfb", {"", "", "", "", kXvfb}, true},
        {"WAYLAND_DISPLAY with an Xvfb: a nested X server",
         {"wayland-0", "", "sway", "", kXvfb},
         true},
        {"wayland session type with a real Xorg", {"", "wayland", "GNOME", "", kXorg}, true},
        {"both variables, Xwayland", {"wayland-0", "wayland", "LXQt", "", kXwayland}, false},
        {"WAYLAND_DISPLAY alone, Xwayland", {"wayland-1", "", "sway", "", kXwayland}, false},
        {"session type alone, Xwayland", {"", "wayland", "labwc", "", kXwayland}, false},
        {"no variable, Xwayland: the display tells", {"", "", "", "", kXwayland}, false},
        {"Xwayland behind a session type x11", {"", "x11", "sway", "", kXwayland}, false},
        {"Wayland without any X display",
         {"wayland-0", "wayland", "Hyprland", "", std::nullopt},
         false},
        {"neither Wayland nor an X display: X11 says why", {"", "", "", "", std::nullopt}, true},
        {"session type tty without X", {"", "tty", "", "", std::nullopt}, true},
        {"an X display without RandR", {"wayland-0", "wayland", "GNOME", "", Names{}}, true},
        {"forced over Xwayland", {"wayland-0", "wayland", "GNOME", "x11", kXwayland}, true},
        {"forced without any X display",
         {"wayland-0", "wayland", "GNOME", "x11", std::nullopt},
         true},
        {"an unknown forced backend", {"", "x11", "XFCE", "mutter", kXorg}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CaptureBackendChoice choice = chooseCaptureBackend(factsOf(c.facts));
        EXPECT_EQ(choice.backend == CaptureBackendKind::x11, c.x11);
        EXPECT_EQ(choice.refusal.empty(), c.x11) << choice.refusal;
    }
}

TEST(CaptureBackendChoiceTest, GnomeAndKdeOnWaylandGetTheirOwnBackends) {
    struct Case {
        const char* name;
        Facts facts;
        std::optional<CaptureBackendKind> backend;
    };
    const Case cases[] = {
        {"GNOME without an X display", {"wayland-0", "wayland", "GNOME", "", std::nullopt},
         CaptureBackendKind::gnome},
        {"a GNOME flavour, Xwayland", {"wayland-0", "wayland", "ubuntu:GNOME", "", kXwayland},
         CaptureBackendKind::gnome},
        {"GNOME Classic", {"wayland-0", "wayland", "GNOME-Classic:GNOME", "", std::nullopt},
         CaptureBackendKind::gnome},
        {"GNOME on X11 stays X11", {"", "x11", "GNOME", "", kXorg}, CaptureBackendKind::x11},
        {"a name that only starts like GNOME", {"wayland-0", "wayland", "GNOMEish", "", std::nullopt},
         std::nullopt},
        {"forced on any session", {"", "x11", "XFCE", "gnome", kXorg}, CaptureBackendKind::gnome},
        {"Plasma without an X display", {"wayland-0", "wayland", "KDE", "", std::nullopt},
         CaptureBackendKind::kde},
        {"Plasma with Xwayland", {"wayland-0", "wayland", "KDE", "", kXwayland},
         CaptureBackendKind::kde},
        {"KDE listed after another name", {"wayland-0", "wayland", "Kubuntu:KDE", "", kXwayland},
         CaptureBackendKind::kde},
        {"Plasma on X11 stays X11", {"", "x11", "KDE", "", kXorg}, CaptureBackendKind::x11},
        {"a name that only contains KDE", {"wayland-0", "wayland", "KDEish", "", std::nullopt},
         std::nullopt},
        {"KDE forced on any session", {"", "x11", "XFCE", "kde", kXorg}, CaptureBackendKind::kde},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseCaptureBackend(factsOf(c.facts)).backend, c.backend);
    }
}

TEST(CaptureBackendChoiceTest, TheRefusalNamesTheSessionTheDesktopAndTheWayOut) {
    struct Case {
        const char* name;
        Facts facts;
        std::string refusal;
    };
    const Case cases[] = {
        {"Xwayland",
         {"wayland-0", "wayland", "sway", "", kXwayland, ":1"},
         "wayland session on desktop \"sway\": no window capture backend serves this desktop "
         "yet, and the X display \":1\" is Xwayland, which shows only X11 windows; "
         "TOVIK_WINDOW_BACKEND=x11 forces the X11 backend"},
        {"no X display, no desktop name",
         {"wayland-0", "", "", "", std::nullopt},
         "wayland session on an unnamed desktop (XDG_CURRENT_DESKTOP is unset): no window "
         "capture backend serves this desktop yet, and there is no X display (DISPLAY is "
         "unset); TOVIK_WINDOW_BACKEND=x11 forces the X11 backend"},
        {"an unknown forced backend",
         {"", "", "", "mutter", kXorg},
         "TOVIK_WINDOW_BACKEND=\"mutter\" names no window capture backend (there is: x11, "
         "gnome, kde)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseCaptureBackend(factsOf(c.facts)).refusal, c.refusal);
    }
    // A DISPLAY that names a display that cannot be opened.
    SessionFacts unreachable =
        factsOf({"wayland-0", "wayland", "LXQt:Openbox", "", std::nullopt});
    unreachable.xDisplay = ":97";
    EXPECT_NE(
        chooseCaptureBackend(unreachable)
            .refusal.find("desktop \"LXQt:Openbox\": no window capture backend serves this "
                          "desktop yet, and the X display \":97\" cannot be opened"),
        std::string::npos);
}

TEST(CaptureBackendChoiceTest, ARefusedSessionListsNothingAndGivesTheReason) {
    // The facts as the program reads them, from a scripted environment.
    const std::map<std::string, std::string> environment{{"WAYLAND_DISPLAY", "wayland-0"},
                                                         {"XDG_SESSION_TYPE", "wayland"},
                                                         {"XDG_CURRENT_DESKTOP", "sway"}};
    const SessionFacts facts =
        readSessionFacts([&](const char* name) -> std::optional<std::string> {
            auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        });
    EXPECT_EQ(facts.waylandDisplay, "wayland-0");
    EXPECT_EQ(facts.sessionType, "wayland");
    EXPECT_EQ(facts.currentDesktop, "sway");
    EXPECT_EQ(facts.forcedBackend, "");
    EXPECT_EQ(facts.xOutputNames, std::nullopt);  // no DISPLAY: nothing opened

    auto capture = selectScreenCapture(facts);
    Fallible<ShareableContent> content = capture->shareableContent();
    ASSERT_TRUE(content.value);
    EXPECT_TRUE(content.value->windows.empty());
    EXPECT_TRUE(content.value->displays.empty());
    EXPECT_EQ(content.value->noSourcesReason, chooseCaptureBackend(facts).refusal);
    EXPECT_FALSE(capture->stoppedWithError().has_value());
}

}  // namespace
}  // namespace tovik
