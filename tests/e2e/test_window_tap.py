"""tovik-window-tap on a private Xvfb with openbox: following the frontmost window,
pausing for excluded applications, the segment records on stdout and what they decode
to, stopping, and the start-up failures."""

import json
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

from .display import BIN, SOLID_WINDOW, display, screen, wait_until  # noqa: F401
from .window_records import (HEADER, TYPE_INIT, TYPE_MEDIA, colour_share, decode_rgb,
                             parse_records, probe_frames, sample_count)

TAP = BIN / "tovik-window-tap"

pytestmark = pytest.mark.skipif(not (TAP.exists() and SOLID_WINDOW.exists()),
                                reason=f"{TAP} or {SOLID_WINDOW} is not built")

# An application the tap never records (a password manager, by its WM_CLASS).
EXCLUDED_CLASS = "KeePassXC"
POLL_SECONDS = 0.3


def now_ms():
    return time.time() * 1000.0


class WindowTap:
    """A running tovik-window-tap whose stdout records and stderr event lines are
    collected, each with the wall-clock moment it was read."""

    def __init__(self, env, args=(), process=None):
        self.process = process or subprocess.Popen(
            [str(TAP), *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, bufsize=0)
        self.stdout = b""
        self.record_read_ms = []  # when each complete record had arrived
        self.events = []  # (event object, ms when read)
        self._threads = [threading.Thread(target=self._read_stdout, daemon=True),
                         threading.Thread(target=self._read_stderr, daemon=True)]
        for thread in self._threads:
            thread.start()

    @classmethod
    def in_session(cls, session, env=None):
        """One run as a client of a private session (wayland.UserSession): as its user,
        with the session's env unless given another."""
        return cls(None, process=session.popen([session.program(TAP)], env=env,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                               bufsize=0))

    def _read_stdout(self):
        offset = 0
        while chunk := self.process.stdout.read(65536):
            self.stdout += chunk
            while len(self.stdout) - offset >= 4:
                length = int.from_bytes(self.stdout[offset:offset + 4], "big")
                if len(self.stdout) - offset < 4 + length:
                    break
                offset += 4 + length
                self.record_read_ms.append(now_ms())

    def _read_stderr(self):
        for line in self.process.stderr:
            self.events.append((json.loads(line), now_ms()))

    def names(self):
        return [event["event"] for event, _ in self.events]

    def wait_for(self, name, count=1, timeout=10):
        assert wait_until(lambda: self.names().count(name) >= count
                          or self.process.poll() is not None, timeout), \
            f"no {name} after {timeout} s: {self.names()}"
        assert self.names().count(name) >= count, \
            f"exited {self.process.returncode} without {name}: {self.names()}"
        return [(e, t) for e, t in self.events if e["event"] == name][count - 1]

    def finish(self, timeout=20):
        """Waits for the exit; returns the exit status with all output read."""
        try:
            status = self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            for thread in self._threads:
                thread.join(timeout=5)
        return status

    def stop(self, signal_number=signal.SIGTERM):
        self.process.send_signal(signal_number)
        return self.finish()


@pytest.fixture
def taps():
    """Starts taps for a test and makes sure none outlives it."""
    started = []

    def start(env, args=()):
        tap = WindowTap(env, args)
        started.append(tap)
        return tap
    yield start
    for tap in started:
        if tap.process.poll() is None:
            tap.process.kill()
            tap.process.wait()


def check_record_stream(tap, stopped_event, continuous=True):
    """The framing of everything on stdout; returns the records. Record times lie within
    2.5 s of when the record was read; only a pause, which stretches a segment, makes a
    record older than that."""
    records = parse_records(tap.stdout)
    assert stopped_event["segments"] == str(len(records))
    assert records[0].type == TYPE_INIT
    assert all(r.type == TYPE_MEDIA for r in records[1:])
    assert [r.sequence for r in records] == list(range(len(records)))
    walls = [r.wall_clock_ms for r in records]
    assert walls == sorted(walls), walls
    for record, read_ms in zip(records, tap.record_read_ms):
        assert record.wall_clock_ms - read_ms <= 2500, (read_ms, record.wall_clock_ms)
        if continuous:
            assert read_ms - record.wall_clock_ms <= 2500, (read_ms, record.wall_clock_ms)
    return records


def check_decodes(records):
    """All segments together decode to every picture the fragments hold, and each one
    decodes alone after the initialization segment, starting with a key frame."""
    init = records[0].payload
    media = [r.payload for r in records[1:]]
    expected = sum(sample_count(fragment) for fragment in media)
    assert expected > 0
    assert len(probe_frames(init + b"".join(media))) == expected
    for index, fragment in enumerate(media):
        frames = probe_frames(init + fragment)
        assert len(frames) == sample_count(fragment), f"segment {index + 1}"
        assert frames[0].key_frame and frames[0].pict_type == "I", \
            f"segment {index + 1} starts with {frames[0]}"
    return init + b"".join(media)


def test_records_a_followed_window_until_sigterm(screen, taps):
    red = screen.open_window("RedApp", color="ff0000", size=(640, 480), animate=30)
    screen.activate(red)
    tap = taps(screen.env)
    event, _ = tap.wait_for("capturing")
    assert event == {"event": "capturing", "app": "RedApp"}
    assert wait_until(lambda: len(tap.record_read_ms) >= 3, 15), tap.names()

    assert tap.stop() == 0
    stopped = tap.events[-1][0]
    assert stopped["event"] == "stopped", tap.names()
    records = check_record_stream(tap, stopped)
    assert len(records) >= 3
    movie = check_decodes(records)
    # The window changes 30 times a second; pictures come at most one per 1/30 s slot
    # (a late one may sit closer to the next, but never by more than half a slot).
    times = np.array([frame.seconds for frame in probe_frames(movie)])
    assert len(times) > 30
    assert min(np.diff(times)) >= 1 / 60 - 0.001
    assert min(times[30:] - times[:-30]) >= 29 / 30 - 0.001

    pictures = decode_rgb(movie)
    # The 4:3 window fills the 16:9 canvas's height, centred between black borders.
    picture = pictures[len(pictures) // 2]
    assert colour_share(picture[None], "red")[0] > 0.6
    border = pictures[:, :, :10].astype(int)
    assert border.max() < 40, "the side borders are not black"


def test_switches_only_when_two_polls_agree(screen, taps):
    red = screen.open_window("RedApp", color="ff0000")
    blue = screen.open_window("BlueApp", color="0000ff", size=(500, 400))
    screen.activate(red)
    tap = taps(screen.env)
    assert tap.wait_for("capturing")[0]["app"] == "RedApp"

    # Blue in front for a moment only, so at most one poll sees it. On a machine too busy
    # to make the moment shorter than a poll, let things settle and try again.
    for _ in range(5):
        before = len(tap.events)
        started = time.monotonic()
        screen.activate(blue, red)
        if time.monotonic() - started < 0.8 * POLL_SECONDS:
            break
        time.sleep(1)
    else:
        pytest.skip("the display is too slow to show a window for less than one poll")
    time.sleep(4 * POLL_SECONDS)
    assert [e["event"] for e, _ in tap.events[before:]] == []

    asked = now_ms()
    screen.activate(blue)
    event, seen = tap.wait_for("switched", count=tap.names().count("switched") + 1)
    assert event == {"event": "switched", "app": "BlueApp"}
    # The poll that first sees it only remembers it; the next one, a poll later, switches.
    assert seen - asked >= POLL_SECONDS * 1000 - 10

    assert tap.stop() == 0
    assert tap.names()[before:] == ["switched", "stopped"]


def test_pauses_for_an_excluded_application_and_never_records_it(screen, taps):
    red = screen.open_window("RedApp", color="ff0000", animate=30)
    vault = screen.open_window(EXCLUDED_CLASS, color="00ff00", size=(800, 600), animate=30)
    screen.activate(red)
    tap = taps(screen.env)
    tap.wait_for("capturing")
    time.sleep(1)

    screen.activate(vault)
    assert tap.wait_for("paused")[0] == {"event": "paused", "app": EXCLUDED_CLASS}
    time.sleep(1.5)
    screen.activate(red)
    tap.wait_for("switched")
    time.sleep(1)

    assert tap.stop() == 0
    names = tap.names()
    # On a busy machine the focus may pass through no window at all on its way back, and a
    # poll then finds none in front: both events are true.
    passed = 2 if names[2:4] == ["frontmost-unresolvable", "frontmost-resolved"] else 0
    del names[2:2 + passed]
    assert names == ["capturing", "paused", "resumed", "switched", "stopped"]
    assert [e["app"] for e, _ in tap.events[2 + passed:4 + passed]] == ["RedApp", "RedApp"]
    records = check_record_stream(tap, tap.events[-1][0], continuous=False)
    pictures = decode_rgb(check_decodes(records))
    assert colour_share(pictures, "red").max() > 0.6
    assert colour_share(pictures, "green").max() < 0.01


def test_excluded_first_window_records_nothing(screen, taps):
    vault = screen.open_window(EXCLUDED_CLASS, color="00ff00", animate=30)
    screen.activate(vault)
    tap = taps(screen.env)
    assert tap.wait_for("paused")[0]["app"] == EXCLUDED_CLASS
    time.sleep(1)
    assert tap.stop() == 0
    assert tap.names() == ["paused", "empty-recording"]
    assert tap.stdout == b""


def test_keeps_running_when_the_followed_window_closes(screen, taps):
    red = screen.open_window("RedApp", color="ff0000", animate=30)
    blue = screen.open_window("BlueApp", color="0000ff")
    screen.activate(red)
    tap = taps(screen.env)
    tap.wait_for("capturing")
    time.sleep(0.5)

    red.close()
    if not wait_until(lambda: screen.active_window() == blue.id, 2):
        screen.activate(blue)
    assert tap.wait_for("switched")[0]["app"] == "BlueApp"
    assert tap.stop() == 0
    records = check_record_stream(tap, tap.events[-1][0], continuous=False)
    check_decodes(records)


@pytest.mark.parametrize("args", [["x"], [""], ["--help"], ["a", "b"]])
def test_any_argument_is_a_usage_error(screen, taps, args):
    screen.open_window("RedApp", color="ff0000")
    tap = taps(screen.env, args)
    assert tap.finish() == 64
    assert [e for e, _ in tap.events] == [
        {"event": "usage-error", "detail": "expected no arguments; segments are written to stdout"}]
    assert tap.stdout == b""


@pytest.mark.parametrize("display_name", [None, ":99999", "not a display"])
def test_no_display_is_a_permission_error(taps, display_name):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    if display_name is not None:
        env["DISPLAY"] = display_name
    tap = taps(env)
    assert tap.finish() == 2
    assert tap.names() == ["permission-error"]
    assert tap.events[0][0]["detail"]
    assert tap.stdout == b""


def test_a_resized_window_is_captured_at_its_new_shape(screen, taps):
    red = screen.open_window("RedApp", color="ff0000", size=(640, 480))
    screen.activate(red)
    tap = taps(screen.env)
    tap.wait_for("capturing")
    time.sleep(1)
    screen.run("xdotool", "windowsize", "--sync", str(red.id), "200", "600", check=True)
    time.sleep(1)

    assert tap.stop() == 0
    records = check_record_stream(tap, tap.events[-1][0], continuous=False)
    pictures = decode_rgb(check_decodes(records))
    # First 4:3 across the canvas's height, then a 1:3 column in its middle.
    assert colour_share(pictures[:1], "red")[0] > 0.7
    last = pictures[-1]
    assert 0.15 < colour_share(last[None], "red")[0] < 0.25
    middle = last.shape[1] // 2
    assert colour_share(last[None, :, middle - 5:middle + 5], "red")[0] > 0.9
