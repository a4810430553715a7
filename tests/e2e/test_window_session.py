"""tovik-window-tap and the desktop session around it: an X server that goes away
mid-run, HiDPI screens (the canvas in logical pixels, from Xft.dpi), and Wayland
sessions (refused, unless the X display is a real X server or the X11 backend is
forced)."""

import json
import os
import signal
import subprocess
import time

import pytest

from . import wayland
from .display import BIN, SOLID_WINDOW, Display, display, screen, wait_until  # noqa: F401
from .test_window_tap import WindowTap, check_decodes, taps  # noqa: F401
from .window_records import TYPE_INIT, TYPE_MEDIA, colour_share, decode_rgb, parse_records, probe_frames

TAP = BIN / "tovik-window-tap"

pytestmark = pytest.mark.skipif(not (TAP.exists() and SOLID_WINDOW.exists()),
                                reason=f"{TAP} or {SOLID_WINDOW} is not built")

# Everything that tells the tap which session it is in; each test sets what it needs.
SESSION_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                     "TOVIK_WINDOW_BACKEND")


def session_env(base=None, **variables):
    """base (os.environ by default) without the session variables, plus these."""
    env = {k: v for k, v in (base or os.environ).items() if k not in SESSION_VARIABLES}
    env.update(variables)
    return env


def picture_size(records):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=width,height", "-of", "json", "-"],
        input=b"".join(r.payload for r in records), capture_output=True, timeout=60,
        check=True).stdout
    stream = json.loads(out)["streams"][0]
    return stream["width"], stream["height"]


def check_records(tap):
    """The framing of everything on stdout, in order; returns the records."""
    records = parse_records(tap.stdout)
    assert records and records[0].type == TYPE_INIT
    assert all(r.type == TYPE_MEDIA for r in records[1:])
    assert [r.sequence for r in records] == list(range(len(records)))
    walls = [r.wall_clock_ms for r in records]
    assert walls == sorted(walls), walls
    return records


# --- A lost display ----------------------------------------------------------------------

def test_a_display_that_goes_away_ends_the_run_with_every_segment_written(taps):
    with Display() as lost:
        red = lost.open_window("RedApp", color="ff0000", size=(640, 480), animate=30)
        lost.activate(red)
        tap = taps(session_env(DISPLAY=lost.name))
        tap.wait_for("capturing")
        # Two whole segments and part of a third.
        assert wait_until(lambda: len(tap.record_read_ms) >= 3, 15), tap.names()
        time.sleep(1)

        killed_wall_ms = time.time() * 1000
        killed_at = lost.kill_server()
        wait_until(lambda: tap.process.poll() is not None, 5, interval=0.002)
        exit_seconds = time.monotonic() - killed_at
        assert tap.finish() == 8
    print(f"exit {exit_seconds * 1000:.0f} ms after the X server was killed")
    assert exit_seconds < 1.0

    assert tap.names() == ["capturing", "stream-failed"]
    detail = tap.events[-1][0]["detail"]
    assert "X display" in detail and lost.name in detail and "lost" in detail, detail
    records = check_records(tap)
    movie = check_decodes(records)
    # The segment being made when the display went away was finished and written too:
    # the pictures reach up to the moment of the kill.
    last_picture_ms = records[0].wall_clock_ms + probe_frames(movie)[-1].seconds * 1000
    assert last_picture_ms >= killed_wall_ms - 500, (killed_wall_ms, last_picture_ms)


def test_a_display_that_goes_away_while_paused_ends_the_run_too(taps):
    with Display() as lost:
        vault = lost.open_window("KeePassXC", color="00ff00")
        lost.activate(vault)
        tap = taps(session_env(DISPLAY=lost.name))
        tap.wait_for("paused")
        killed_at = lost.kill_server()
        wait_until(lambda: tap.process.poll() is not None, 5, interval=0.002)
        exit_seconds = time.monotonic() - killed_at
        assert tap.finish() == 8
    assert exit_seconds < 1.0
    assert tap.names() == ["paused", "stream-failed"]
    assert tap.stdout == b""


# --- HiDPI -------------------------------------------------------------------------------

@pytest.mark.parametrize("size, resources, canvas", [
    ((3840, 2160), "Xft.dpi:\t192\n", (1920, 1080)),
    ((2880, 1620), "Xcursor.size:\t48\nXft.dpi:\t144\n", (1920, 1080)),
    ((3840, 2160), None, (3840, 2160)),
], ids=["200%", "150%", "no-dpi"])
def test_the_canvas_is_the_display_in_logical_pixels(taps, size, resources, canvas):
    with Display(size=size) as hidpi:
        if resources is not None:
            hidpi.set_resources(resources)
        # A 16:9 window fills the canvas, whatever its size in pixels.
        red = hidpi.open_window("RedApp", color="ff0000", size=(1280, 720))
        hidpi.activate(red)
        tap = taps(session_env(DISPLAY=hidpi.name))
        tap.wait_for("capturing")
        if resources is not None:
            # Windows are measured in logical pixels as well: 140 pixels at 150 % or
            # more are under the 100 a followed window needs.
            tiny = hidpi.open_window("TinyApp", color="0000ff", size=(140, 140))
            hidpi.activate(tiny)
            assert tap.wait_for("frontmost-unresolvable")[0]["app"] == "TinyApp"
            hidpi.activate(red)
            tap.wait_for("frontmost-resolved")
        else:
            time.sleep(1)
        assert tap.stop() == 0
    assert tap.names()[-1] == "stopped"
    records = check_records(tap)
    assert picture_size(records) == canvas
    pictures = decode_rgb(check_decodes(records))
    assert colour_share(pictures[-1:], "red")[0] > 0.95


# --- Wayland sessions --------------------------------------------------------------------

def test_wayland_variables_over_a_real_x_server_record_as_x11(screen, taps):
    red = screen.open_window("RedApp", color="ff0000", animate=30)
    screen.activate(red)
    tap = taps(session_env(DISPLAY=screen.name, WAYLAND_DISPLAY="wayland-0",
                           XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway"))
    assert tap.wait_for("capturing")[0]["app"] == "RedApp"
    time.sleep(1)
    assert tap.stop() == 0
    assert tap.names() == ["capturing", "stopped"]
    check_decodes(check_records(tap))


@pytest.mark.parametrize("variables, status, event, detail", [
    ({"WAYLAND_DISPLAY": "wayland-0", "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "Hyprland"},
     3, "no-sources",
     'wayland session on desktop "Hyprland": no window capture backend serves this desktop yet, '
     "and there is no X display (DISPLAY is unset); TOVIK_WINDOW_BACKEND=x11 forces the X11 "
     "backend"),
    ({"XDG_SESSION_TYPE": "wayland", "DISPLAY": ":99999"},
     3, "no-sources",
     "wayland session on an unnamed desktop (XDG_CURRENT_DESKTOP is unset): no window capture "
     'backend serves this desktop yet, and the X display ":99999" cannot be opened; '
     "TOVIK_WINDOW_BACKEND=x11 forces the X11 backend"),
    ({"WAYLAND_DISPLAY": "wayland-0", "TOVIK_WINDOW_BACKEND": "x11"},
     2, "permission-error", "cannot open the X display: DISPLAY is not set"),
    ({"TOVIK_WINDOW_BACKEND": "mutter"},
     3, "no-sources", 'TOVIK_WINDOW_BACKEND="mutter" names no window capture backend (there is: x11, gnome, kde)'),
], ids=["wayland-without-x", "wayland-x-unreachable", "forced-x11", "unknown-backend"])
def test_the_session_decides_before_anything_is_written(taps, variables, status, event, detail):
    tap = taps(session_env(**variables))
    assert tap.finish() == status
    assert [e for e, _ in tap.events] == [{"event": event, "detail": detail}]
    assert tap.stdout == b""


@pytest.fixture(scope="module")
def sway():
    reason = wayland.available()
    if reason is not None:
        pytest.skip(reason)
    with wayland.SwaySession() as session:
        yield session


def test_an_xwayland_session_is_refused(sway):
    tap = WindowTap.in_session(sway, sway.env)
    assert tap.finish() == 3
    assert [e for e, _ in tap.events] == [{
        "event": "no-sources",
        "detail": f'wayland session on desktop "sway": no window capture backend serves this '
                  f'desktop yet, and the X display "{sway.env["DISPLAY"]}" is Xwayland, which '
                  f"shows only X11 windows; TOVIK_WINDOW_BACKEND=x11 forces the X11 backend"}]
    assert tap.stdout == b""


def test_an_xwayland_session_is_refused_without_the_wayland_variables(sway):
    tap = WindowTap.in_session(sway, session_env(sway.env, DISPLAY=sway.env["DISPLAY"]))
    assert tap.finish() == 3
    assert tap.names() == ["no-sources"]
    assert "is Xwayland" in tap.events[0][0]["detail"]
    assert tap.stdout == b""


def test_the_x11_backend_can_be_forced_on_xwayland(sway):
    window = sway.popen([sway.program(SOLID_WINDOW), "--class", "RedApp", "--color", "ff0000",
                         "--size", "640x480", "--animate", "30"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    assert window.stdout.readline().strip(), "the X window was never mapped"
    tap = WindowTap.in_session(sway, dict(sway.env, TOVIK_WINDOW_BACKEND="x11"))
    assert tap.wait_for("capturing")[0]["app"] == "RedApp"
    time.sleep(1)
    tap.process.send_signal(signal.SIGTERM)
    assert tap.finish() == 0
    assert tap.names() == ["capturing", "stopped"]
    pictures = decode_rgb(check_decodes(check_records(tap)))
    assert colour_share(pictures[-1:], "red")[0] > 0.6
