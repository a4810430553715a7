"""tovik-window-tap on a private headless KDE Plasma session (KWin): it follows the
window KWin says is active, records it through KWin's window screen cast and never
records an excluded application; KWin offers that cast only to a program its desktop
file grants, and a session whose KWin or PipeWire dies ends the run with "stream-failed"
and every segment written."""

import os
import shutil
import signal
import subprocess
import time

import pytest

from . import kde
from .display import wait_until
from .test_window_session import check_records, picture_size, session_env
from .test_window_tap import TAP, WindowTap, check_decodes, check_record_stream, taps  # noqa: F401
from .window_records import colour_share, decode_rgb, probe_frames


def started_session():
    """A new private KDE session whose desktop file grants the tap; the test is skipped,
    with why, where KWin cannot start."""
    reason = kde.available()
    if reason is not None:
        pytest.skip(reason)
    try:
        session = kde.KdeSession().start()
    except RuntimeError as error:
        pytest.skip(f"KWin cannot start here: {error}")
    session.grant(session.program(TAP))
    session.desktop_file("org.example.Red", "Red Example")
    session.desktop_file("org.example.Green", "Green Example")
    return session


@pytest.fixture(scope="module")
def desktop():
    session = started_session()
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


def test_follows_the_active_window_and_switches_after_two_polls(windows):
    windows.open_window("org.example.Red", "ff0000", animate=5)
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
    # The window alone, scaled to fit the 1920x1080 canvas and centred: black at the sides.
    assert picture_size(check_records(tap)) == (1920, 1080)
    assert colour_share(pictures[-1:, :, :20], "green")[0] == 0


def test_an_excluded_window_on_top_pauses_and_is_never_recorded(windows):
    windows.open_window("org.example.Red", "ff0000", animate=5)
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
    windows.open_window("org.keepassxc.KeePassXC", "0000ff", animate=5)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("paused", timeout=20)[0]["app"] == "org.keepassxc.KeePassXC"
    time.sleep(1)
    tap.process.send_signal(signal.SIGTERM)
    assert tap.finish() == 0
    assert tap.names() == ["paused", "empty-recording"]
    assert tap.stdout == b""


def test_an_excluded_window_in_front_is_never_cast(windows):
    # The window that comes to the front is cast ahead of the switch, unless its
    # application is excluded: no cast of it is ever asked of KWin. PipeWire's monitor
    # sees every cast KWin makes, by its node's name.
    monitor = windows.popen(["pw-mon", "-N"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    windows.open_window("org.example.Red", "ff0000", animate=5)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    time.sleep(1)
    windows.open_window("org.keepassxc.KeePassXC", "0000ff", animate=5)
    assert tap.wait_for("paused", timeout=20)[0]["app"] == "org.keepassxc.KeePassXC"
    time.sleep(1)
    finish(tap, continuous=False)
    monitor.terminate()
    seen = monitor.communicate(timeout=20)[0]
    assert "kwin-screencast-org.example.Red" in seen
    assert "keepassxc" not in seen.lower()


def test_a_window_in_front_for_less_than_two_polls_records_nothing(windows):
    # Each green window is in front for less than the 300 ms between two polls: the tap
    # may see it once and make its cast ready, but never switches to it and records none
    # of it.
    windows.open_window("org.example.Red", "ff0000", animate=5)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    time.sleep(1)
    for _ in range(8):
        windows.open_window("org.example.Green", "00ff00", animate=5, close_after=0.15)
        time.sleep(0.6)
    time.sleep(1)
    pictures = finish(tap)
    assert tap.names() == ["capturing", "stopped"]
    assert colour_share(pictures, "green").max() < 0.01
    assert colour_share(pictures[-1:], "red")[0] > 0.3


def test_no_window_in_front_is_unresolvable_until_one_is(windows):
    red = windows.open_window("org.example.Red", "ff0000", animate=5)
    tap = WindowTap.in_session(windows)
    assert tap.wait_for("capturing", timeout=20)[0]["app"] == "Red Example"
    red.send_signal(signal.SIGTERM)  # the only window closes: nothing is active
    assert tap.wait_for("frontmost-unresolvable", timeout=20)
    windows.open_window("org.example.Green", "00ff00", animate=5)
    assert tap.wait_for("frontmost-resolved", timeout=20)[0]["app"] == "Green Example"
    assert tap.wait_for("switched", timeout=20)[0]["app"] == "Green Example"
    time.sleep(2)
    pictures = finish(tap, continuous=False)
    assert tap.names() == [
        "capturing", "frontmost-unresolvable", "frontmost-resolved", "switched", "stopped"]
    assert colour_share(pictures[-1:], "green")[0] > 0.3


def test_a_program_kwin_does_not_grant_is_refused_and_told_where_the_file_belongs(desktop):
    # The same program at a path no desktop file names.
    other = desktop.dir / "other" / "bin" / "tovik-window-tap"
    other.parent.mkdir(parents=True)
    shutil.copy(TAP, other)
    for folder in (other.parent, other.parent.parent):
        folder.chmod(0o755)
    tap = WindowTap(None, process=desktop.popen([other], stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE, bufsize=0))
    assert tap.finish() == 2
    assert tap.names() == ["permission-error"]
    detail = tap.events[0][0]["detail"]
    assert "zkde_screencast_unstable_v1" in detail
    assert str(desktop.dir / "other" / "share" / "applications" / "tovik-window-tap.desktop") \
        in detail
    assert "is missing" in detail
    assert tap.stdout == b""


def test_without_a_compositor_nothing_can_be_captured(taps):
    tap = taps(session_env(WAYLAND_DISPLAY="wayland-none", XDG_SESSION_TYPE="wayland",
                           XDG_CURRENT_DESKTOP="KDE"))
    assert tap.finish() == 2
    assert tap.names() == ["permission-error"]
    assert "no Wayland compositor" in tap.events[0][0]["detail"]
    assert tap.stdout == b""


def dying_session(service, window, then):
    """A session of its own (it is broken afterwards) with one window of app id `window`
    and a tap; once then(tap) holds, the service's process (pipewire or kwin) is killed.
    Returns the tap, finished, and the wall ms of the kill."""
    session = started_session()
    try:
        session.open_window(window, "ff0000", animate=5)
        tap = WindowTap.in_session(session)
        then(tap)
        killed_wall_ms = time.time() * 1000
        os.kill(session.pid_of(service), signal.SIGKILL)
        status = tap.finish(timeout=20)
    finally:
        session.stop()
    tap.after_kill = [(e["event"], e.get("app", e.get("detail", "")), round(t - killed_wall_ms))
                      for e, t in tap.events]
    assert status == 8, tap.after_kill
    return tap, killed_wall_ms


@pytest.mark.parametrize("service, words", [
    ("pipewire", ["PipeWire daemon", "went away"]),
    ("kwin", ["KWin went away", "Wayland connection"]),
])
def test_a_stream_that_dies_ends_the_run_with_every_segment_written(service, words):
    def segments_written(tap):
        tap.wait_for("capturing", timeout=20)
        # The initialization segment and two media segments at least.
        assert wait_until(lambda: len(tap.record_read_ms) >= 3, 30), tap.names()

    tap, killed_wall_ms = dying_session(service, "org.example.Red", segments_written)
    assert tap.names() == ["capturing", "stream-failed"], tap.after_kill
    detail = tap.events[-1][0]["detail"]
    assert all(word in detail for word in words), detail
    records = check_records(tap)
    movie = check_decodes(records)
    assert colour_share(decode_rgb(movie)[-1:], "red")[0] > 0.3
    # The segment being made at the loss was finished and written too.
    last_picture_ms = records[0].wall_clock_ms + probe_frames(movie)[-1].seconds * 1000
    assert last_picture_ms >= killed_wall_ms - 2000, (killed_wall_ms, last_picture_ms)


def test_kwin_that_goes_away_while_paused_ends_the_run_too():
    tap, _ = dying_session("kwin", "org.keepassxc.KeePassXC",
                           lambda tap: tap.wait_for("paused", timeout=20))
    assert tap.names() == ["paused", "stream-failed"], tap.after_kill
    assert "KWin went away" in tap.events[-1][0]["detail"]
    assert tap.stdout == b""
