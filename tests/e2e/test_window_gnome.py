"""tovik-window-tap on a private headless GNOME Wayland session (Mutter): it follows the
window the accessibility bus says is active, records it through Mutter's screen cast and
never records an excluded application; a session whose PipeWire or Mutter dies ends the
run with "stream-failed" and every segment written; a screen cast that the session
refuses is a "permission-error"."""

import os
import signal
import time

import pytest

from . import gnome
from .display import wait_until
from .test_window_session import check_records, picture_size, session_env
from .test_window_tap import WindowTap, check_decodes, check_record_stream, taps  # noqa: F401
from .window_records import colour_share, decode_rgb, probe_frames


def started_session():
    """A new private GNOME session; the test is skipped, with why, where none can start."""
    reason = gnome.available()
    if reason is not None:
        pytest.skip(reason)
    try:
        return gnome.GnomeSession().start()
    except RuntimeError as error:
        pytest.skip(f"Mutter cannot start here: {error}")


@pytest.fixture(scope="module")
def desktop():
    session = started_session()
    session.desktop_file("org.example.Red", "Red Example")
    session.desktop_file("org.example.Green", "Green Example")
    yield session
    session.stop()


@pytest.fixture
def windows(desktop):
    yield desktop
    desktop.close_windows()


def finish(tap, continuous=True):
    """Stops the tap: "stopped" with as many segments as records, each segment decoding
    from a key frame; the decoded pictures."""
    tap.process.send_signal(signal.SIGTERM)
    assert tap.finish() == 0
    stopped = tap.events[-1][0]
    assert stopped["event"] == "stopped"
    records = check_record_stream(tap, stopped, continuous)
    return decode_rgb(check_decodes(records))


def test_follows_the_focused_window_and_switches_after_two_polls(windows):
    windows.open_window("org.example.Red", "ff0000", animate=5, until_active=True)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    time.sleep(1.5)
    windows.open_window("org.example.Green", "00ff00", animate=5)
    mapped_ms = time.time() * 1000
    switched, at_ms = tap.wait_for("switched", timeout=20)
    assert switched["app"] == "Green Example"
    # Two polls 300 ms apart must agree on the new window first.
    assert at_ms - mapped_ms >= 300
    time.sleep(2.5)
    pictures = finish(tap)
    assert tap.names() == ["capturing", "switched", "stopped"], \
        [(e["event"], e.get("app"), round(t - mapped_ms)) for e, t in tap.events]
    assert colour_share(pictures[:1], "red")[0] > 0.3
    assert colour_share(pictures[-1:], "green")[0] > 0.3
    # Letterboxed: the window is cropped out of the monitor-sized stream and centred.
    assert colour_share(pictures[-1:, :, :20], "green")[0] == 0


def test_an_excluded_window_on_top_pauses_and_is_never_recorded(windows):
    windows.open_window("org.example.Red", "ff0000", animate=5, until_active=True)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    time.sleep(1)
    windows.open_window("org.keepassxc.KeePassXC", "0000ff", size="1200x900", animate=5)
    assert tap.wait_for("paused", timeout=20)[0]["app"] == "org.keepassxc.KeePassXC"
    time.sleep(2)
    pictures = finish(tap, continuous=False)  # the pause stretches the last segment
    assert tap.names() == ["capturing", "paused", "stopped"]
    assert colour_share(pictures, "blue").max() < 0.01


def test_an_excluded_first_window_records_nothing(windows):
    windows.open_window("org.keepassxc.KeePassXC", "0000ff", animate=5, until_active=True)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("paused", timeout=20)[0]["app"] == "org.keepassxc.KeePassXC"
    time.sleep(1)
    tap.process.send_signal(signal.SIGTERM)
    assert tap.finish() == 0
    assert tap.names() == ["paused", "empty-recording"]
    assert tap.stdout == b""


def test_without_an_accessibility_bus_nothing_can_be_followed(desktop):
    env = dict(desktop.env, AT_SPI_BUS_ADDRESS="unix:path=/nonexistent/at-spi")
    tap = WindowTap.in_session(desktop, env)
    assert tap.finish() == 4
    assert tap.names() == ["no-frontmost-window"]
    assert "accessibility" in tap.events[0][0]["detail"]
    assert tap.stdout == b""


@pytest.mark.parametrize("bus, detail", [
    ("unix:path=/nonexistent/bus", "no session bus"),
], ids=["no-session-bus"])
def test_without_mutter_nothing_can_be_captured(taps, bus, detail):
    tap = taps(session_env(WAYLAND_DISPLAY="wayland-0", XDG_SESSION_TYPE="wayland",
                           XDG_CURRENT_DESKTOP="GNOME", DBUS_SESSION_BUS_ADDRESS=bus))
    assert tap.finish() == 2
    assert tap.names() == ["permission-error"]
    assert detail in tap.events[0][0]["detail"]
    assert tap.stdout == b""


def test_focus_passing_through_a_window_without_accessibility(windows):
    windows.open_window("org.example.Red", "ff0000", animate=5, until_active=True)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    # Focus leaves the red window for one that is not on the accessibility bus (the red
    # one is deactivated, nothing activated) and comes back when that closes half a second
    # later: the pause between two applications telling of one focus change on a busy
    # machine. Nothing changed for the tap.
    windows.open_window("org.example.Plain", "0000ff", accessible=False, close_after=0.5)
    time.sleep(2)
    assert tap.names() == ["capturing"]
    # Focus that stays on such a window is reported once the grace is over.
    windows.open_window("org.example.Plain", "0000ff", accessible=False)
    mapped_ms = time.time() * 1000
    unresolvable, at_ms = tap.wait_for("frontmost-unresolvable", timeout=20)
    assert at_ms - mapped_ms >= 900
    finish(tap, continuous=False)
    assert tap.names() == ["capturing", "frontmost-unresolvable", "stopped"]


def test_a_window_too_small_to_follow_is_followed_once_it_grows(windows):
    windows.open_window("org.example.Red", "ff0000", animate=5, until_active=True)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    # A pixel high under its title bar: with the title bar and shadow 90 pixels, under the
    # 100 a followed window needs.
    green = windows.open_window("org.example.Green", "00ff00", size="300x1", animate=5,
                                resize_to="640x480")
    assert tap.wait_for("frontmost-unresolvable", timeout=20)[0]["app"] == "Green Example"
    green.send_signal(signal.SIGUSR1)
    assert tap.wait_for("frontmost-resolved", timeout=20)[0]["app"] == "Green Example"
    assert tap.wait_for("switched", timeout=20)[0]["app"] == "Green Example"
    time.sleep(2)
    pictures = finish(tap)
    assert tap.names() == [
        "capturing", "frontmost-unresolvable", "frontmost-resolved", "switched", "stopped"]
    assert colour_share(pictures[-1:], "green")[0] > 0.3


@pytest.fixture
def scaled(windows):
    """The session's monitor at scale 2 (1920x1080 pixels, 960x540 logical), back at 1
    afterwards."""
    windows.set_scale(2)
    yield windows
    windows.set_scale(1)


def test_a_hidpi_monitor_gives_a_canvas_of_its_logical_size(scaled):
    scaled.open_window("org.example.Red", "ff0000", size="640x480", animate=5, until_active=True)
    tap = WindowTap.in_session(scaled)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    assert wait_until(lambda: len(tap.record_read_ms) >= 2, 30), tap.names()
    tap.process.send_signal(signal.SIGTERM)
    assert tap.finish() == 0
    assert tap.names() == ["capturing", "stopped"]
    records = check_records(tap)
    assert picture_size(records) == (960, 540)
    pictures = decode_rgb(check_decodes(records))
    # The whole window (its 640x480 area under a title bar, twice that in pixels) scaled
    # to fit: the full height, centred, black at the sides.
    last = pictures[-1:]
    assert colour_share(last, "red")[0] > 0.5
    assert colour_share(last[:, -3:], "red")[0] > 0.55  # down to the bottom row
    assert colour_share(last[:, :, :20], "red")[0] == 0
    assert colour_share(last[:, :, -20:], "red")[0] == 0


@pytest.fixture
def refusing(windows):
    """The session, with every new screen cast refused by the bus from when the test
    says so; allowed again afterwards."""
    yield windows
    windows.refuse_screen_cast(False)


def test_a_screen_cast_refused_at_start_is_a_permission_error(refusing):
    refusing.open_window("org.example.Red", "ff0000", animate=5, until_active=True)
    refusing.refuse_screen_cast(True)
    tap = WindowTap.in_session(refusing)
    assert tap.finish() == 2
    assert tap.names() == ["permission-error"]
    assert "AccessDenied" in tap.events[0][0]["detail"]
    assert tap.stdout == b""


def test_a_screen_cast_refused_while_recording_ends_as_a_permission_error(refusing):
    refusing.open_window("org.example.Red", "ff0000", animate=5, until_active=True)
    tap = WindowTap.in_session(refusing)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    assert wait_until(lambda: len(tap.record_read_ms) >= 2, 30), tap.names()
    refusing.refuse_screen_cast(True)
    refusing.open_window("org.example.Green", "00ff00", animate=5)
    assert tap.finish(timeout=20) == 2
    assert tap.names() == ["capturing", "switched", "permission-error"]
    assert "AccessDenied" in tap.events[-1][0]["detail"]
    # What was recorded before the refusal is all there and decodes.
    pictures = decode_rgb(check_decodes(check_records(tap)))
    assert colour_share(pictures[:1], "red")[0] > 0.3
    assert colour_share(pictures, "green").max() < 0.01


def dying_session(service, window, then):
    """A session of its own (it is broken afterwards) with one window of app id `window`
    and a tap; once then(tap) holds, the service's process (pipewire or mutter) is
    killed. Returns the tap, finished, and the wall ms of the kill."""
    session = started_session()
    try:
        session.open_window(window, "ff0000", animate=5, until_active=True)
        tap = WindowTap.in_session(session)
        then(tap)
        killed_wall_ms = time.time() * 1000
        os.kill(int((session.session / f"{service}.pid").read_text()), signal.SIGKILL)
        status = tap.finish(timeout=20)
    finally:
        session.stop()
    # Each event with its arrival, in ms after the kill, for a message that tells what
    # came when.
    tap.after_kill = [(e["event"], e.get("app", e.get("detail", "")), round(t - killed_wall_ms))
                      for e, t in tap.events]
    assert status == 8, tap.after_kill
    return tap, killed_wall_ms


def names_but_dying_windows(tap, killed_wall_ms):
    """The tap's events, but for a "frontmost-unresolvable" after the kill of Mutter:
    windows die with their compositor, and the bus can tell of Mutter's end later (measured
    under load: the windows' processes gone 0.5-0.8 s after SIGKILL, Mutter's bus name
    about 1 s after, once the kernel had torn down its memory and closed its sockets), so
    a poll between the two finds no window in front before it finds Mutter gone."""
    return [e["event"] for e, t in tap.events
            if not (e["event"] == "frontmost-unresolvable" and t >= killed_wall_ms)]


@pytest.mark.parametrize("service, words", [
    ("pipewire", ["PipeWire daemon", "went away"]),
    ("mutter", ["Mutter's screen cast", "went away"]),
])
def test_a_stream_that_dies_ends_the_run_with_every_segment_written(service, words):
    def segments_written(tap):
        tap.wait_for("capturing", timeout=20)
        # The initialization segment and two media segments at least.
        assert wait_until(lambda: len(tap.record_read_ms) >= 3, 30), tap.names()

    tap, killed_wall_ms = dying_session(service, "org.example.Red", segments_written)
    names = tap.names() if service == "pipewire" else names_but_dying_windows(tap, killed_wall_ms)
    assert names == ["capturing", "stream-failed"], tap.after_kill
    detail = tap.events[-1][0]["detail"]
    assert all(word in detail for word in words), detail
    records = check_records(tap)
    movie = check_decodes(records)
    assert colour_share(decode_rgb(movie)[-1:], "red")[0] > 0.3
    # The segment being made at the loss was finished and written too.
    last_picture_ms = records[0].wall_clock_ms + probe_frames(movie)[-1].seconds * 1000
    assert last_picture_ms >= killed_wall_ms - 2000, (killed_wall_ms, last_picture_ms)


def test_mutter_that_goes_away_while_paused_ends_the_run_too():
    tap, killed_wall_ms = dying_session("mutter", "org.keepassxc.KeePassXC",
                                        lambda tap: tap.wait_for("paused", timeout=20))
    assert names_but_dying_windows(tap, killed_wall_ms) == ["paused", "stream-failed"], \
        tap.after_kill
    assert "went away" in tap.events[-1][0]["detail"]
    assert tap.stdout == b""
