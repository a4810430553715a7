"""Audio frames and video pictures line up on the wall clock.

Both programs record at once, on a private display and sound server, while
sync_generator flips a full-screen window between black and white and plays a beep at
the same instants, logging when each flip was on screen and when each beep's first
sample played. Each beep is found in the audio (record time + sample offset / 48) and
each flip in the decoded video (segment wall time + picture offset); every event must be
found, each stream's median error within 10 ms of the ground truth, the skew (video error
minus audio error) within 10 ms at the median and 20 ms at the 95th percentile. Quiet,
and with both cores busy, with the player asking the sound server for 10 to 200 ms of
buffer as browsers and media players do.

The microphone's capture times are held to the same goal: on the lab room (headset: no
echo path) sync_generator plays its beeps into the room, and each beep is found in what
`tovik-audio-tap --microphone` records, on both sound servers."""

import json
import multiprocessing
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

from .display import BIN, Display, wait_until
from .sound_server import KINDS, ROOM, SoundServer
from .window_records import parse_records, probe_frames

AUDIO_TAP = BIN / "tovik-audio-tap"
WINDOW_TAP = BIN / "tovik-window-tap"
GENERATOR = BIN / "sync_generator"
EVENTS = 20  # enough for a 95th percentile that is not simply the largest
MEDIAN_MS = 10.0  # each stream's error and the skew, at the median
P95_MS = 20.0  # the skew at the 95th percentile
PLAYER_LATENCIES = [pytest.param(ms, id=f"player-{ms}ms") for ms in (10, 40, 100, 200)]

pytestmark = pytest.mark.skipif(
    not all(p.exists() for p in (AUDIO_TAP, WINDOW_TAP, GENERATOR)), reason="not built")


def busy_loop(stop):
    while not stop.is_set():
        pass


class Collector:
    """A child process whose stdout is read whole on a thread."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = bytearray()
        self.err = b""
        self._threads = [threading.Thread(target=self._read_out, daemon=True),
                         threading.Thread(target=self._read_err, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _read_out(self):
        while chunk := self.process.stdout.read(65536):
            self.out += chunk

    def _read_err(self):
        self.err = self.process.stderr.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=15)
        for thread in self._threads:
            thread.join(timeout=10)
        return status


def beep_starts(data):
    """Each beep's first sample in 3848-byte records: (Unix ms with fractions, the sample's
    index in the recording)."""
    count = len(data) // 3848
    records = np.frombuffer(bytes(data[:count * 3848]), np.uint8).reshape(count, 3848)
    times = records[:, :8].copy().view(">i8").reshape(count).astype(np.float64)
    samples = records[:, 8:].copy().view("<f4").reshape(count * 960)
    loud = np.flatnonzero(np.abs(samples) > 0.1)
    # A beep starts where the loud samples resume after more than 100 ms of quiet.
    starts = loud[np.concatenate(([True], np.diff(loud) > 4800))] if len(loud) else loud
    return [(times[k // 960] + (k % 960) / 48.0, int(k)) for k in starts]


def beep_times(data):
    """Unix ms (with fractions) of each beep's first sample in 3848-byte records."""
    return [time for time, _ in beep_starts(data)]


def brightness(movie):
    """Mean brightness of every picture the movie holds, one each (no repeats added)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", "pipe:0", "-vsync", "passthrough",
                          "-vf", "scale=64:36", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         input=movie, capture_output=True, timeout=120, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, 36 * 64).mean(axis=1)


def flip_times(data):
    """Unix ms of each picture whose brightness flipped from the picture before."""
    records = parse_records(bytes(data))
    media = [r for r in records if r.type == 1]
    assert media, "no media segment"
    movie = b"".join(r.payload for r in records)
    frames = probe_frames(movie)
    level = brightness(movie) > 128
    assert len(frames) == len(level)
    start = media[0].wall_clock_ms - frames[0].seconds * 1000
    return [start + frames[k].seconds * 1000 for k in range(1, len(frames))
            if level[k] != level[k - 1]]


def active_class(display):
    window = display.active_window()
    return display.run("xprop", "-id", str(window), "WM_CLASS").stdout if window else ""


def nearest(values, target, key=lambda v: v):
    return min(values, key=lambda v: abs(key(v) - target)) if values else None


def record_once(busy, latency_ms=20):
    with SoundServer() as server, Display() as display:
        env = dict(server.env, DISPLAY=display.name)
        server.keep_busy()
        stop = multiprocessing.Event()
        loads = [multiprocessing.Process(target=busy_loop, args=(stop,)) for _ in range(2 if busy else 0)]
        for load in loads:
            load.start()
        try:
            # The generator's window is in front before the window tap looks for one; the
            # first event comes once both programs are recording.
            generator = subprocess.Popen(
                [str(GENERATOR), "--events", str(EVENTS), "--lead-ms", "3000",
                 "--latency-ms", str(latency_ms)], env=env,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            assert wait_until(lambda: "SyncGenerator" in active_class(display), 5)
            window = Collector([str(WINDOW_TAP)], env)
            audio = Collector([str(AUDIO_TAP), "--timestamps"], env)
            out, err = generator.communicate(timeout=60)
            time.sleep(0.5)
            assert audio.stop() == 0, audio.err
            assert window.stop() == 0, window.err
        finally:
            stop.set()
            for load in loads:
                load.join()
        assert generator.returncode == 0, err
        truth = [json.loads(line) for line in out.splitlines()]
        return truth, beep_times(audio.out), flip_times(window.out), bytes(audio.out)


def record_microphone_once(kind, busy, latency_ms=20):
    """The generator's beeps played into the lab room, recorded by the microphone tap:
    (the generator's events, beep times in the records, the records)."""
    with SoundServer(48000, 1, kind) as server:
        server.keep_busy()
        server.add_room(headset=True)
        stop = multiprocessing.Event()
        loads = [multiprocessing.Process(target=busy_loop, args=(stop,))
                 for _ in range(2 if busy else 0)]
        for load in loads:
            load.start()
        try:
            generator = subprocess.Popen(
                [str(GENERATOR), "--no-window", "--sink", ROOM, "--events", str(EVENTS),
                 "--lead-ms", "3000", "--latency-ms", str(latency_ms)], env=server.env,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            microphone = Collector([str(AUDIO_TAP), "--microphone", "--timestamps"], server.env)
            out, err = generator.communicate(timeout=60)
            time.sleep(0.5)
            assert microphone.stop() == 0, microphone.err
        finally:
            stop.set()
            for load in loads:
                load.join()
        assert generator.returncode == 0, err
        truth = [json.loads(line) for line in out.splitlines()]
        return truth, beep_times(microphone.out), bytes(microphone.out)


def p95(values):
    """The 95th percentile of the magnitudes (linear between the nearest two)."""
    return float(np.percentile(np.abs(values), 95))


def judgeable(truth, data):
    """The events whose ground truth holds for the recording `data`. A beep's truth is its
    sample index in the generator's stream placed by the stream's settled origin, which
    holds while the stream plays back to back: a stream that ran dry before the settling
    shifts what it played before, and a recording that lost samples no longer counts
    them. Either shows as a beep whose distance in the recording from the last beep is not
    its distance in the generator's stream (by more than a millisecond). The generator's
    latency readings around a beep's write must also agree (under 3 ms, usually well
    under 1)."""
    starts = beep_starts(data)
    offsets = []
    for event in truth:
        start = nearest(starts, event["beep"], key=lambda s: s[0])
        near = start is not None and abs(start[0] - event["beep"]) < 200
        offsets.append(start[1] - event["sample"] if near else None)
    last = offsets[-1]
    return [event for event, offset in zip(truth, offsets)
            if event["spread"] < 3.0 and offset is not None and last is not None
            and abs(offset - last) <= 48]


def judged(truth, data):
    """The judgeable events; most events must be judged."""
    print(f"generator spreads ms: {[round(event['spread'], 1) for event in truth]}")
    print(f"generator readings against the settled origin ms: "
          f"{[round(event['reading'] - event['beep'], 1) for event in truth]}")
    kept = judgeable(truth, data)
    assert len(kept) >= EVENTS * 7 // 10, (len(kept), truth)
    return kept


def errors_of(truth, beeps, flips):
    """Per event: (audio error, video error) in ms against the generator's account."""
    pairs = []
    for event in truth:
        beep = nearest(beeps, event["beep"])
        flip = nearest(flips, event["flip"])
        assert beep is not None and abs(beep - event["beep"]) < 200, (event, beeps)
        assert flip is not None and abs(flip - event["flip"]) < 300, (event, flips)
        pairs.append((beep - event["beep"], flip - event["flip"]))
    return pairs


def audio_spacings(data, skip_ms=1500):
    """Differences between consecutive record times after the first `skip_ms` of audio."""
    count = len(data) // 3848
    times = [int.from_bytes(data[k * 3848:k * 3848 + 8], "big", signed=True)
             for k in range(count)]
    return [b - a for a, b in zip(times[skip_ms // 20:], times[skip_ms // 20 + 1:])]


@pytest.mark.parametrize("latency_ms", PLAYER_LATENCIES)
@pytest.mark.parametrize("busy", [False, True], ids=["quiet", "busy"])
def test_audio_and_video_line_up_on_the_wall_clock(busy, latency_ms):
    truth, beeps, flips, audio = record_once(busy, latency_ms)
    assert len(truth) == EVENTS
    errors_of(truth, beeps, flips)  # every event is found in both streams
    pairs = errors_of(judged(truth, audio), beeps, flips)
    audio_errors = [a for a, _ in pairs]
    video_errors = [v for _, v in pairs]
    skews = [v - a for a, v in pairs]
    print(f"audio errors ms: {[round(e, 1) for e in audio_errors]}")
    print(f"video errors ms: {[round(e, 1) for e in video_errors]}")
    print(f"skews ms: {[round(s, 1) for s in skews]}")
    for name, errors in (("audio", audio_errors), ("video", video_errors), ("skew", skews)):
        assert abs(np.median(errors)) <= MEDIAN_MS, (name, errors)
    assert p95(skews) <= P95_MS, skews
    # Once the capture clock's anchor is placed again after its one-second warm-up,
    # frames are 20 ms apart (one disruption of the stream would show here, and none is
    # expected).
    spacings = audio_spacings(audio)
    assert all(18 <= s <= 22 for s in spacings), [(k, s) for k, s in enumerate(spacings)
                                                  if not 18 <= s <= 22]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("busy", [False, True], ids=["quiet", "busy"])
def test_microphone_capture_times_are_when_the_sound_reached_the_microphone(kind, busy):
    truth, beeps, data = record_microphone_once(kind, busy)
    assert len(truth) == EVENTS
    errors = []
    for event in judged(truth, data):
        beep = nearest(beeps, event["beep"])
        assert beep is not None and abs(beep - event["beep"]) < 200, (event, beeps)
        errors.append(beep - event["beep"])
    print(f"microphone errors ms: {[round(e, 1) for e in errors]}")
    assert abs(np.median(errors)) <= MEDIAN_MS, errors
    assert p95(errors) <= P95_MS, errors
