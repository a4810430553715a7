"""The lab room that the microphone's tests record (scripts/env/sound-server room), on
PulseAudio and PipeWire: the microphone is the default source, is no monitor, hears the
voice played into the room and the far side through the echo path at its gain, and after
the echo path is reloaded with another latency still does; with a headset it hears the
voice alone."""

import json
import subprocess
import threading
import time

import numpy as np
import pytest

from .sound_server import KINDS, MICROPHONE, SoundServer

FAR = 440.0
VOICE = 1000.0
GAIN = 0.398  # -8 dB


def sine(frequency, amplitude, seconds=1.0):
    t = np.arange(int(48000 * seconds)) / 48000
    return amplitude * np.sin(2 * np.pi * frequency * t)


def record_microphone(server, seconds=1.0):
    """`seconds` of the default source, as a PulseAudio client hears it, after a settling
    half second."""
    process = server.spawn(["parec", "--raw", "--format=float32le", "--rate=48000",
                            "--channels=1", "--latency-msec=20"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    data = bytearray()
    wanted = int((0.5 + seconds) * 48000) * 4

    def read():
        while len(data) < wanted:
            chunk = process.stdout.read1(65536)
            if not chunk:
                return
            data.extend(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    reader.join(10)
    process.terminate()
    samples = np.frombuffer(bytes(data[:wanted]), dtype="<f4").astype(float)
    return samples[24000:]


def amplitudes(samples, frequencies=(FAR, VOICE)):
    t = np.arange(len(samples)) / 48000
    basis = np.column_stack([wave(2 * np.pi * f * t) for f in frequencies
                             for wave in (np.sin, np.cos)])
    coefficients, *_ = np.linalg.lstsq(basis, samples, rcond=None)
    return np.hypot(coefficients[0::2], coefficients[1::2])


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("headset", [False, True], ids=["room", "headset"])
def test_the_microphone_hears_the_voice_and_the_far_side_through_the_room(kind, headset):
    with SoundServer(48000, 1, kind) as server:
        server.keep_busy()
        server.add_room(latency_ms=40, gain=GAIN, headset=headset)
        assert server.pactl("get-default-source").stdout.strip() == MICROPHONE
        sources = json.loads(server.pactl("-f", "json", "list", "sources").stdout)
        microphone = next(s for s in sources if s["name"] == MICROPHONE)
        assert microphone["monitor_source"] in ("", "n/a", None), microphone["monitor_source"]

        server.play(sine(FAR, 0.5))
        server.play_voice(sine(VOICE, 0.2))
        time.sleep(0.3)
        echo = 0.0 if headset else 0.5 * GAIN
        assert amplitudes(record_microphone(server)) == pytest.approx([echo, 0.2], abs=0.01)
        if not headset:
            server.set_room_latency(100)
            assert amplitudes(record_microphone(server)) == pytest.approx([echo, 0.2],
                                                                          abs=0.01)
