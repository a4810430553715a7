"""tovik-audio-tap follows the default output device: when the default sink changes, or the
recorded sink goes while another remains, the recording goes on with what the new default
sink plays; it ends with "captureLost" only when no sink is left or the server is gone. It
never records the microphone. One table of cases, run on PulseAudio and on PipeWire.

Every case starts a server with two null sinks, A (the server's own, default, 48 kHz) and
B, a player that names no sink (it plays into the default and moves with it), a player
fixed to B and a fake microphone as the default source, each at its own frequency."""

import os
import signal
import struct
import subprocess
import time

import numpy as np
import pytest

from .sound_server import KINDS, SINK, sound_server, wait_until  # noqa: F401
from .test_audio_tap import TAP, now_ms, start_tap  # noqa: F401

pytestmark = pytest.mark.skipif(not TAP.exists(), reason=f"{TAP} is not built")

A = SINK
B = "tovik_b"
# Left and right differ so that the mono level is their mean and nothing else.
FOLLOWER = dict(frequency=440.0, left=0.6, right=0.2)  # mono 0.4, into the default sink
FIXED = dict(frequency=660.0, left=0.1, right=0.3)  # mono 0.2, into B
MICROPHONE = 1000.0
FREQUENCIES = (FOLLOWER["frequency"], FIXED["frequency"], MICROPHONE)
# Mono amplitudes per frequency: what A plays, and what B plays once the follower has moved
# there with the default (both servers move it; B keeps its own player).
ON_A = (0.4, 0.0, 0.0)
ON_B = (0.4, 0.2, 0.0)
SWITCH_MS = 1500  # the recording carries the new sink's audio this long after a change
MAX_GAP_MS = 1500


def sink_module(server, sink):
    modules = server.pactl("list", "short", "modules").stdout.splitlines()
    return next(line.split()[0] for line in modules if f"sink_name={sink} " in line + " ")


def remove(sink):
    def step(server):
        assert server.pactl("unload-module", sink_module(server, sink)).returncode == 0
    return step


def default_to_b(server):
    assert server.pactl("set-default-sink", B).returncode == 0


def kill_server(server):
    os.kill(server.pid, signal.SIGKILL)  # the process serving PulseAudio clients


def pause(server):
    time.sleep(SWITCH_MS / 1000)


# (id, B's rate, steps from the moment of the change, kinds on which capture is lost, the
# status of its "captureLost" line)
CASES = [
    ("default-a-to-b", 48000, [default_to_b], (), None),
    ("default-a-to-b-at-44k", 44100, [default_to_b], (), None),
    ("a-removed", 48000, [remove(A)], (), None),
    ("a-to-b-then-a-removed", 48000, [default_to_b, pause, remove(A)], (), None),
    # PulseAudio is left without a sink: entity killed. pipewire-pulse puts its "Dummy
    # Output" (auto_null) in place of the last sink and moves both players there, so on
    # PipeWire the tap goes on recording that new default sink, which then plays what B
    # played.
    ("every-sink-removed", 48000, [remove(A), remove(B)], ("pulseaudio",), 12),
    ("server-gone", 48000, [kill_server], KINDS, 11),  # connection terminated
]


def fit(record):
    """Amplitudes of the sines at FREQUENCIES that best fit one frame, and the RMS of the
    rest: anything else in the frame (another tone, a wrong rate, clicks)."""
    samples = np.frombuffer(record[8:], dtype="<f4").astype(float)
    t = np.arange(len(samples)) / 48000
    basis = np.column_stack([wave(2 * np.pi * f * t) for f in FREQUENCIES
                             for wave in (np.sin, np.cos)])
    coefficients, *_ = np.linalg.lstsq(basis, samples, rcond=None)
    rest = samples - basis @ coefficients
    return np.hypot(coefficients[0::2], coefficients[1::2]), float(np.sqrt(np.mean(rest ** 2)))


def carries(frame_fit, expected, tolerance=0.02):
    amplitudes, rest = frame_fit
    return bool(np.all(np.abs(amplitudes - expected) < tolerance) and rest < tolerance)


def assert_carry(fits, expected, what):
    """Nearly every frame carries `expected` (players glitch now and then), the median
    exactly."""
    assert fits, f"no frames {what}"
    median = np.median([amplitudes for amplitudes, _ in fits], axis=0)
    assert median == pytest.approx(expected, rel=0.02, abs=0.005), f"{what}: median {median}"
    off = [np.round(amplitudes, 3).tolist() for amplitudes, rest in fits
           if not carries((amplitudes, rest), expected)]
    assert len(off) <= 0.05 * len(fits), f"{what}: {len(off)} of {len(fits)} off: {off[:10]}"


@pytest.mark.parametrize("sound_server", KINDS, indirect=True)
@pytest.mark.parametrize("b_rate, steps, lost_on, lost_status", [
    pytest.param(*case[1:], id=case[0]) for case in CASES])
def test_the_recording_follows_the_default_output(sound_server, start_tap, b_rate, steps,
                                                  lost_on, lost_status, request):
    server = sound_server
    lost = server.kind in lost_on
    assert server.pactl("load-module", "module-null-sink", f"sink_name={B}", f"rate={b_rate}",
                        "channels=2").returncode == 0
    assert wait_until(lambda: B in server.pactl("list", "short", "sinks").stdout, 5)
    server.add_microphone(MICROPHONE)
    server.play_tone(sink=None, **FOLLOWER)
    server.play_tone(sink=B, rate=b_rate, **FIXED)
    server.keep_busy()

    tap = start_tap(server.env, ["--timestamps"])
    tap.wait_for_records(75)  # past the capture clock's warm-up
    changed = now_ms()
    for step in steps:
        step(server)
    if lost:
        try:
            status = tap.finish(timeout=5)
        except subprocess.TimeoutExpired:
            pytest.fail(f"still running 5 s after the change: {tap.types()}")
    else:
        assert wait_until(lambda: tap.process.poll() is not None or (
            tap.records and struct.unpack(">q", tap.records[-1][0][:8])[0]
            >= changed + SWITCH_MS + 1500), 10)
        assert tap.process.poll() is None, f"exited {tap.process.returncode}: {tap.types()}"
        tap.process.send_signal(signal.SIGTERM)
        status = tap.finish()

    records = [record for record, _ in tap.records]
    times = np.array([struct.unpack(">q", record[:8])[0] for record in records])
    fits = [fit(record) for record in records]
    assert tap.trailing_bytes == 0
    assert np.all(np.diff(times) >= 0), "capture times went back"
    assert np.max(np.diff(times)) <= MAX_GAP_MS, f"a gap of {np.max(np.diff(times))} ms"
    # The microphone's tone would fill whole frames at 0.5. A frame in which a player
    # starts or stops mid-way is not a sum of steady tones and leaks into every frequency
    # of the fit: only frames the fit explains count.
    microphone = max(amplitudes[2] for amplitudes, rest in fits if rest < 0.02)
    assert microphone < 0.01, f"the microphone's tone at {microphone:.3f}"
    assert_carry([f for f, t in zip(fits[25:], times[25:]) if t < changed], ON_A,
                 "before the change")

    # Default change (or removal) to the first whole frame carrying the new sink's audio.
    switched = next(((t, moment) for (record, moment), t, f in zip(tap.records, times, fits)
                     if t >= changed and carries(f, ON_B)), None)
    print(f"\n{request.node.name}: switch time "
          + (f"{switched[0] - changed:.0f} ms (capture time), first frame read "
             f"{switched[1] - changed:.0f} ms after the change" if switched else "none"))

    types = tap.types()
    if lost:
        assert status == 1
        assert types == ["ready", "error"]
        assert tap.lines[-1][0] == {"type": "error", "stage": "captureLost",
                                    "status": lost_status}
        return
    assert status == 0, types
    assert "error" not in types
    after = [f for f, t in zip(fits, times) if t >= changed + SWITCH_MS]
    assert len(after) >= 50, f"{len(after)} frames from {SWITCH_MS} ms after the change"
    assert_carry(after, ON_B, f"from {SWITCH_MS} ms after the change")
    rate_lines = [line for line, _ in tap.lines if line["type"] == "sampleRateChanged"]
    assert rate_lines == ([{"type": "sampleRateChanged", "fromSampleRate": 48000,
                            "toSampleRate": b_rate}] if b_rate != 48000 else [])
