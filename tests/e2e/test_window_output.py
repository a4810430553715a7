"""tovik-window-tap and the host that reads its stdout: a reader that stalls for half a
minute on a busy 1080p window (bounded memory, pictures dropped before encoding, a valid
record stream, pictures again once it reads), a reader that never reads again (a stop
still ends the program), and a still window whose stream lasts until the stop."""

import json
import shutil
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

from .display import BIN, SOLID_WINDOW, display, screen, wait_until  # noqa: F401
from .test_window_tap import check_decodes
from .window_records import HEADER, TYPE_INIT, TYPE_MEDIA, parse_records, probe_frames

TAP = BIN / "tovik-window-tap"

pytestmark = pytest.mark.skipif(not (TAP.exists() and SOLID_WINDOW.exists()),
                                reason=f"{TAP} or {SOLID_WINDOW} is not built")

# What may wait for stdout (README, tovik-window-tap) and what the program may hold
# besides.
BACKLOG_MIB = 32
OTHER_MIB = 100
MIB = 1024 * 1024

# A full-screen 1080p picture of coarse noise (4x4 blocks) that changes 30 times a second:
# about 2.4 MB/s of H.264, so a stalled reader makes the backlog reach its bound in ~14 s.
BLOCK_NOISE = ("color=c=gray:s=480x270:r=30,noise=alls=40:allf=t,"
               "scale=1920:1080:flags=neighbor")
# Fine noise: ~12 MB/s, the bound is reached within 3 s.
FINE_NOISE = "color=c=gray:s=1920x1080:r=30,noise=alls=40:allf=t"


class PlayerWindow:
    """A borderless 1920x1080 ffplay window showing a lavfi source, activated."""

    def __init__(self, screen, source):
        env = dict(screen.env, SDL_AUDIODRIVER="dummy")
        self.process = subprocess.Popen(
            ["ffplay", "-loglevel", "error", "-noborder", "-left", "0", "-top", "0", "-x",
             "1920", "-y", "1080", "-f", "lavfi", "-i", source],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        found = screen.run("timeout", "20", "xdotool", "search", "--sync", "--onlyvisible",
                           "--class", "ffplay").stdout.split()
        if not found:
            self.close()
            raise RuntimeError("the ffplay window never appeared")
        self.id = int(found[-1])
        screen.windows.append(self)  # closed with the test's other windows
        screen.run("xdotool", "windowactivate", "--sync", str(self.id), check=True)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def player(screen, source):
    if shutil.which("ffplay") is None:
        pytest.skip("ffplay is not installed")
    return PlayerWindow(screen, source)


def resident_mib(pid):
    """VmRSS of a process in MiB, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None


class StallingTap:
    """A running tovik-window-tap whose stdout reader can stop and resume reading, with
    its stderr event lines and, every 50 ms, its resident memory."""

    def __init__(self, env):
        self.process = subprocess.Popen([str(TAP)], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        bufsize=0)
        self.stdout = bytearray()
        self.events = []
        self.rss = []  # (monotonic seconds, MiB)
        self.reading = threading.Event()
        self.reading.set()
        self._threads = [threading.Thread(target=target, daemon=True)
                         for target in (self._read_stdout, self._read_stderr, self._sample)]
        for thread in self._threads:
            thread.start()

    def _read_stdout(self):
        while True:
            self.reading.wait()
            chunk = self.process.stdout.read(65536)
            if not chunk:
                return
            self.stdout += chunk

    def _read_stderr(self):
        for line in self.process.stderr:
            self.events.append(json.loads(line))

    def _sample(self):
        while self.process.poll() is None:
            mib = resident_mib(self.process.pid)
            if mib is not None:
                self.rss.append((time.monotonic(), mib))
            time.sleep(0.05)

    def names(self):
        return [event["event"] for event in self.events]

    def records_read(self):
        return len(parse_complete(bytes(self.stdout))[0])

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def drain(self):
        """After the exit: everything left in the pipe, then the readers end."""
        self.reading.set()
        for thread in self._threads:
            thread.join(timeout=10)


@pytest.fixture
def stalling_taps():
    started = []

    def start(env):
        tap = StallingTap(env)
        started.append(tap)
        return tap
    yield start
    for tap in started:
        tap.reading.set()
        tap.kill()


def parse_complete(data):
    """The whole records at the front of data, and the bytes of a record cut short."""
    offset, whole = 0, 0
    while offset + 4 <= len(data):
        length = int.from_bytes(data[offset:offset + 4], "big")
        if offset + 4 + length > len(data):
            break
        offset += 4 + length
        whole = offset
    return parse_records(data[:whole]), len(data) - whole


def check_stream(records, stopped):
    """The record stream a host reads: framing, contiguous sequence numbers, wall-clock
    times that never go back, and every segment decodable after the initialization."""
    assert stopped["segments"] == str(len(records))
    assert records[0].type == TYPE_INIT
    assert all(r.type == TYPE_MEDIA for r in records[1:])
    assert [r.sequence for r in records] == list(range(len(records)))
    walls = [r.wall_clock_ms for r in records]
    assert walls == sorted(walls), walls
    return check_decodes(records)


def with_offsets(records):
    """(start offset on stdout, size) of each record."""
    offset, placed = 0, []
    for record in records:
        size = HEADER.size + len(record.payload)
        placed.append((offset, size))
        offset += size
    return placed


def memory_shows_a_full_backlog(tap, since):
    """The resident memory grew by about the backlog since `since` and has stopped
    growing for 5 s."""
    samples = [(at, mib) for at, mib in tap.rss if at >= since]
    recent = [mib for at, mib in samples if at >= time.monotonic() - 5]
    return (len(samples) > 10 and len(recent) > 10
            and max(recent) - samples[0][1] >= BACKLOG_MIB - 4
            and max(recent) - min(recent) < 1)


def test_a_stalled_reader_costs_dropped_pictures_not_memory_or_corrupt_records(
        screen, stalling_taps):
    player(screen, BLOCK_NOISE)
    tap = stalling_taps(screen.env)
    assert wait_until(lambda: tap.records_read() >= 3, 20), tap.names()

    tap.reading.clear()
    stall_started = time.monotonic()
    time.sleep(30)
    # A machine too busy to record the ~1.1 MB/s that fill the backlog in 30 s stalls on
    # until the memory shows it full, up to 90 s.
    while (time.monotonic() - stall_started < 90
           and not memory_shows_a_full_backlog(tap, stall_started)):
        time.sleep(1)
    stall_ended_ms = time.time() * 1000
    stall_ended = time.monotonic()
    read_before_resuming = len(tap.stdout)
    tap.reading.set()

    def segments_after_the_stall():
        records, _ = parse_complete(bytes(tap.stdout))
        return sum(r.wall_clock_ms >= stall_ended_ms for r in records[1:])
    # Pictures flow again: segments that began after the stall keep arriving.
    assert wait_until(lambda: segments_after_the_stall() >= 2, 30), tap.names()

    tap.process.send_signal(signal.SIGTERM)
    assert tap.wait_exit(20) == 0
    tap.drain()
    stopped = tap.events[-1]
    assert tap.names() == ["capturing", "stopped"], tap.events
    assert "detail" not in stopped

    stalled_rss = [mib for at, mib in tap.rss if stall_started <= at <= stall_ended]
    assert len(stalled_rss) > 100
    peak = max(mib for _, mib in tap.rss)

    records, cut_short = parse_complete(bytes(tap.stdout))
    assert cut_short == 0
    movie = check_stream(records, stopped)
    # What waited for the reader: the records made during the stall and read after it.
    waited = [size for record, (offset, size) in zip(records, with_offsets(records))
              if offset >= read_before_resuming and record.wall_clock_ms < stall_ended_ms]
    largest = max(size for _, size in with_offsets(records))
    print(f"stall {stall_ended - stall_started:.0f} s: {sum(waited) / MIB:.1f} MiB waited; "
          f"resident memory peak {peak:.0f} MiB, during the stall "
          f"{min(stalled_rss):.0f}-{max(stalled_rss):.0f} MiB; {stopped}")
    assert peak < BACKLOG_MIB + OTHER_MIB
    # At most the backlog, plus the segment the encoder held meanwhile.
    assert sum(waited) <= BACKLOG_MIB * MIB + largest

    if sum(waited) < BACKLOG_MIB * MIB - largest:
        pytest.skip(f"the machine made only {sum(waited) / MIB:.1f} MiB in "
                    f"{stall_ended - stall_started:.0f} s: the backlog never filled")
    # The backlog filled: the encoder was held and pictures were dropped before encoding,
    # which shows as a long gap in the pictures, with pictures on both sides of it.
    assert int(stopped.get("droppedPictures", "0")) > 0, stopped
    times = np.array([frame.seconds for frame in probe_frames(movie)])
    gaps = np.diff(times)
    longest = int(np.argmax(gaps))
    assert gaps[longest] > 3, gaps[longest]
    assert longest >= 30 and len(times) - longest > 30


def test_a_stop_ends_the_program_even_when_the_reader_never_reads_again(
        screen, stalling_taps):
    player(screen, FINE_NOISE)
    tap = stalling_taps(screen.env)
    assert wait_until(lambda: tap.records_read() >= 2, 20), tap.names()
    tap.reading.clear()
    time.sleep(8)  # long enough for the backlog to reach its bound and hold the encoder

    asked = time.monotonic()
    tap.process.send_signal(signal.SIGTERM)
    status = tap.wait_exit(10)
    took = time.monotonic() - asked
    print(f"exit {status} {took:.2f} s after SIGTERM")
    assert status == 0
    assert took < 3

    tap.drain()  # what the pipe still holds
    stopped = tap.events[-1]
    assert tap.names() == ["capturing", "stopped"], tap.events
    assert int(stopped["droppedPictures"]) > 0
    # Every record counted as written is on stdout in full; the one being written when
    # the program gave up may follow, cut short.
    records, cut_short = parse_complete(bytes(tap.stdout))
    print(f"{len(records)} records, then {cut_short} bytes of one cut short; {stopped}")
    assert stopped["segments"] == str(len(records))
    not_written = int(stopped["detail"].split()[0])
    assert not_written >= 1
    assert stopped["detail"].endswith(
        "not written: standard output was not read in time after the stop")
    assert [r.sequence for r in records] == list(range(len(records)))


def stream_duration(records):
    """The duration ffprobe gives the stream that the records' payloads make."""
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", "-"],
        input=b"".join(r.payload for r in records), capture_output=True, timeout=60,
        check=True).stdout
    return float(json.loads(out)["format"]["duration"])


def test_a_still_window_is_recorded_until_the_stop(screen, stalling_taps):
    still = screen.open_window("StillApp", color="3060c0", size=(800, 600))
    screen.activate(still)
    tap = stalling_taps(screen.env)
    # The initialization segment comes with the first picture and carries its wall time.
    assert wait_until(lambda: tap.records_read() >= 1, 10), tap.names()
    time.sleep(6)
    stopped_at_ms = time.time() * 1000
    tap.process.send_signal(signal.SIGTERM)
    assert tap.wait_exit(20) == 0
    tap.drain()
    assert tap.names() == ["capturing", "stopped"], tap.events

    records, cut_short = parse_complete(bytes(tap.stdout))
    assert cut_short == 0
    check_stream(records, tap.events[-1])
    recorded = (stopped_at_ms - records[0].wall_clock_ms) / 1000
    duration = stream_duration(records)
    print(f"first picture to SIGTERM {recorded:.3f} s, stream {duration:.3f} s")
    assert recorded > 5.5
    assert abs(duration - recorded) <= 0.25
