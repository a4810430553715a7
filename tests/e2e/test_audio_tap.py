"""tovik-audio-tap against a private PulseAudio and a private PipeWire (with WirePlumber and
pipewire-pulse): frames, timestamps, status lines, stopping, and the ways capture can
fail."""

import json
import os
import signal
import struct
import subprocess
import threading
import time
from pathlib import Path

import numpy as np
import pytest

from .sound_server import KINDS, playing_servers, sound_server, wait_until  # noqa: F401

ROOT = Path(__file__).resolve().parents[2]
TAP = Path(os.environ.get("TOVIK_BUILD_DIR", ROOT / "build")) / "bin" / "tovik-audio-tap"

FRAME_SAMPLES = 960
FRAME_BYTES = 3840
READY_MEMBERS = {"type", "sampleRate", "inputSampleRate", "channels", "frameBytes",
                 "inputChannels"}

pytestmark = pytest.mark.skipif(not TAP.exists(), reason=f"{TAP} is not built")
# Tests marked so run once on each kind of sound server (one module-wide server per kind).
on_both_servers = pytest.mark.parametrize("playing_servers", KINDS, indirect=True)


def now_ms():
    return time.time() * 1000.0


class AudioTap:
    """A running tovik-audio-tap whose stdout records and stderr lines are collected, each
    with the wall-clock moment it was read."""

    def __init__(self, env, args=(), read_stdout=True):
        self.record_bytes = FRAME_BYTES + (8 if "--timestamps" in args else 0)
        self.records = []  # (bytes, ms when read)
        self.lines = []  # (record, ms when read)
        self.process = subprocess.Popen([str(TAP), *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        bufsize=0)
        self.trailing_bytes = 0
        self._threads = [threading.Thread(target=self._read_stderr, daemon=True)]
        if read_stdout:
            self._threads.append(threading.Thread(target=self._read_stdout, daemon=True))
        for thread in self._threads:
            thread.start()

    def _read_stdout(self):
        stream = self.process.stdout
        while True:
            record = b""
            while len(record) < self.record_bytes:
                chunk = stream.read(self.record_bytes - len(record))
                if not chunk:
                    self.trailing_bytes = len(record)
                    return
                record += chunk
            self.records.append((record, now_ms()))

    def _read_stderr(self):
        for line in self.process.stderr:
            self.lines.append((json.loads(line), now_ms()))

    def types(self):
        return [record["type"] for record, _ in self.lines]

    def wait_for_records(self, count, timeout=10):
        assert wait_until(lambda: len(self.records) >= count or self.process.poll() is not None,
                          timeout), f"only {len(self.records)} records after {timeout} s"
        assert len(self.records) >= count, f"exited {self.process.returncode}: {self.types()}"

    def wait_for_line(self, kind, timeout=10):
        assert wait_until(lambda: kind in self.types(), timeout), f"no {kind}: {self.types()}"

    def finish(self, timeout=10):
        """Waits for the exit; returns the exit status with all output read."""
        status = self.process.wait(timeout=timeout)
        for thread in self._threads:
            thread.join(timeout=5)
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream is not None and not stream.closed:
                stream.close()


@pytest.fixture
def start_tap():
    taps = []

    def start(env, args=(), **kwargs):
        tap = AudioTap(env, args, **kwargs)
        taps.append(tap)
        return tap

    yield start
    for tap in taps:
        tap.close()


@pytest.fixture
def playing(playing_servers):
    """A 48 kHz server playing the test tone (left 0.6, right 0.2)."""
    return playing_servers(48000)


def samples_of(records, offset):
    return np.concatenate([np.frombuffer(r[offset:], dtype="<f4") for r, _ in records])


def dominant_frequency(samples, rate=48000):
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(samples)


def amplitude_at(samples, frequency, rate=48000):
    """Amplitude of the sinusoid of that frequency that best fits the samples."""
    t = np.arange(len(samples)) / rate
    basis = np.stack([np.sin(2 * np.pi * frequency * t), np.cos(2 * np.pi * frequency * t)], 1)
    coefficients, *_ = np.linalg.lstsq(basis, samples, rcond=None)
    return float(np.hypot(*coefficients))


@on_both_servers
@pytest.mark.parametrize("timestamps", [False, True], ids=["plain", "timestamps"])
@pytest.mark.parametrize("rate", [44100, 48000])
def test_frames_carry_the_played_tone_as_the_mean_of_both_channels(playing_servers, start_tap,
                                                                   rate, timestamps):
    playing = playing_servers(rate)
    args = ["--timestamps"] if timestamps else []
    tap = start_tap(playing.env, args)
    tap.wait_for_records(175)  # 3.5 s
    assert tap.process.poll() is None
    tap.process.send_signal(signal.SIGTERM)
    assert tap.finish() == 0

    ready = tap.lines[0][0]
    assert ready["type"] == "ready"
    assert ready["inputSampleRate"] == playing.rate
    assert ready["inputChannels"] == 2
    assert tap.trailing_bytes == 0, "the stream ended inside a record"
    assert all(len(r) == tap.record_bytes for r, _ in tap.records)

    offset = 8 if timestamps else 0
    # Skip the start: the tone reaches the records once the server has mixed it.
    samples = samples_of(tap.records[25:], offset)
    assert abs(dominant_frequency(samples) - 440.0) < 1.0
    # Left 0.6 and right 0.2: their mean is 0.4, neither channel alone nor their sum.
    per_frame = [amplitude_at(samples_of([record], offset), 440.0) for record in
                 tap.records[25:]]
    assert np.median(per_frame) == pytest.approx(0.4, rel=0.02)
    off = [round(a, 3) for a in per_frame if abs(a - 0.4) >= 0.02]
    assert len(off) < 0.05 * len(per_frame), f"frames off the mean: {off}"

    if timestamps:
        times = [struct.unpack(">q", r[:8])[0] for r, _ in tap.records]
        read = [moment for _, moment in tap.records]
        assert all(b >= a for a, b in zip(times, times[1:])), "capture times went back"
        assert all(t <= moment for t, moment in zip(times, read)), "a time after its read"
        first_read = read[0]
        late = [moment - t for t, moment in zip(times, read) if moment - first_read > 1000]
        assert late and max(late) <= 150, f"up to {max(late):.0f} ms behind"
        # After the warm-up the capture clock counts samples: frames are 20 ms apart.
        spacing = np.diff(times[75:])
        assert np.all(np.abs(spacing - 20) <= 1), f"spacings {sorted(set(spacing.tolist()))}"


@on_both_servers
@pytest.mark.parametrize("args, ignored, extra", [
    ([], [], {}),
    (["--speakers", "300", "--timestamps", "--bogus", ""], ["--bogus", ""],
     {"speakerIntervalMs": 300, "timestamps": True, "captureTimeBytes": 8}),
], ids=["no-options", "speakers-timestamps-unknown"])
def test_ready_follows_the_ignored_arguments_and_lists_exactly_its_members(
        playing, start_tap, args, ignored, extra):
    tap = start_tap(playing.env, args)
    tap.wait_for_line("ready")
    tap.process.send_signal(signal.SIGTERM)
    assert tap.finish() == 0
    types = tap.types()
    ready_at = types.index("ready")
    assert types[:ready_at] == ["argumentIgnored"] * len(ignored)
    assert [record["argument"] for record, _ in tap.lines[:ready_at]] == ignored
    ready = tap.lines[ready_at][0]
    assert set(ready) == READY_MEMBERS | set(extra)
    assert ready == {"type": "ready", "sampleRate": 48000, "inputSampleRate": 48000,
                     "channels": 1, "frameBytes": 3840, "inputChannels": 2, **extra}


@on_both_servers
@pytest.mark.parametrize("stop_signal", [signal.SIGTERM, signal.SIGINT], ids=["TERM", "INT"])
def test_a_stop_signal_ends_the_run_in_order(playing, start_tap, stop_signal):
    tap = start_tap(playing.env)
    tap.wait_for_records(10)
    lines_before = len(tap.lines)
    tap.process.send_signal(stop_signal)
    assert tap.process.wait(timeout=1.0) == 0
    tap.finish()
    assert len(tap.lines) == lines_before, f"status after the stop: {tap.types()}"
    assert tap.trailing_bytes == 0


def test_no_reachable_server_is_one_error_line_at_the_first_step(tmp_path, start_tap):
    env = dict(os.environ, PULSE_SERVER=f"unix:{tmp_path}/no-server/native")
    tap = start_tap(env, ["--timestamps"])
    assert tap.finish() == 1
    assert [record for record, _ in tap.lines] == [
        {"type": "error", "stage": "defaultOutputDevice", "status": 6}]  # connection refused
    assert tap.records == [] and tap.trailing_bytes == 0


# A sink removed mid-run, and the last one, are cases of test_audio_follow.py.
@pytest.mark.parametrize("sound_server", KINDS, indirect=True)
def test_the_server_going_away_mid_run_is_an_error(sound_server, start_tap):
    sound_server.keep_busy()
    tap = start_tap(sound_server.env)
    tap.wait_for_records(5)
    os.kill(sound_server.pid, signal.SIGKILL)
    assert tap.finish(timeout=5) == 1
    # 11: connection terminated
    assert tap.lines[-1][0] == {"type": "error", "stage": "captureLost", "status": 11}
    assert tap.types() == ["ready", "error"]


@on_both_servers
def test_closing_the_reading_end_of_stdout_ends_the_run(playing, start_tap):
    tap = start_tap(playing.env, read_stdout=False)
    tap.wait_for_line("ready")
    tap.process.stdout.read(3840 * 3)
    tap.process.stdout.close()
    assert tap.finish(timeout=5) == 0
    assert tap.types() == ["ready"]
