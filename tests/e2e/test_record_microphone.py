"""tovik-record with the microphone, on PulseAudio and PipeWire, in the lab room
(scripts/env/sound-server room): the far side speaks into the room, its echo reaches the
microphone 40 ms later at -8 dB, and the user's voice is played into the room directly.
The file has three named sound tracks in order, the voice is kept in "You" (alone and
while both talk) and "Meeting" holds both sides; the echo is gone again within 2 s after
the room's delay changes; with a headset (no echo path) "You" is the voice as the
microphone heard it; --no-microphone, and a server without a microphone, give the one
track of before. No display is started: the window tap ends at
once and the sound is recorded."""

import io
import json
import subprocess
import time
import wave

import numpy as np
import pytest

from .display import BIN
from .sound_server import KINDS, SoundServer

RECORD = BIN / "tovik-record"
FAR_TEXT = ("The quarterly numbers are in and they look better than we expected. "
            "Sales grew in every region, and the new product line did very well. ")
VOICE_TEXT = ("Thanks, that sounds great. Could you send me the slides after the call "
              "so I can share them with my team on Monday morning? ")


def espeak(voice, text, rms, seconds):
    """Speech of an espeak-ng voice at 48 kHz, repeated to `seconds`, at the given RMS."""
    spoken = subprocess.run(["espeak-ng", "-v", voice, "-s", "160", "--stdout", text],
                            capture_output=True, timeout=60, check=True).stdout
    with wave.open(io.BytesIO(spoken)) as w:
        rate = w.getframerate()
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2") / 32768.0
    t = np.arange(int(len(samples) * 48000 / rate)) / 48000
    samples = np.interp(t, np.arange(len(samples)) / rate, samples)
    samples = np.tile(samples, int(np.ceil(seconds * 48000 / len(samples))))[:int(seconds * 48000)]
    return samples * (rms / np.sqrt(np.mean(samples ** 2)))


FAR = espeak("en-us", FAR_TEXT, 0.1, 30)
VOICE = espeak("en-gb+f4", VOICE_TEXT, 0.05, 30)


def record(server, movie, seconds, *args):
    env = {k: v for k, v in server.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([str(RECORD), str(movie), "--seconds", str(seconds), *args], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=seconds + 60)


def tracks(movie):
    """[(codec, handler name, default)] of the movie's streams."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_name:stream_tags=handler_name:stream_disposition=default",
                            "-of", "json", str(movie)], capture_output=True, text=True,
                           timeout=60)
    assert probe.returncode == 0, probe.stderr
    return [(s["codec_name"], s.get("tags", {}).get("handler_name", ""),
             s.get("disposition", {}).get("default", 0)) for s in json.loads(probe.stdout)["streams"]]


def sound(movie, index):
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", str(movie), "-map", f"0:a:{index}",
                              "-f", "f32le", "-ac", "1", "-ar", "48000", "-"],
                             capture_output=True, timeout=120)
    assert decoded.returncode == 0, decoded.stderr
    return np.frombuffer(decoded.stdout, dtype="<f4").astype(float)


def level_db(samples, start, end):
    part = samples[int(start * 48000):int(end * 48000)]
    return 10 * np.log10(np.mean(part ** 2) + 1e-20)


def onset(samples, threshold=0.01):
    """Seconds until the first sample above threshold."""
    return int(np.argmax(np.abs(samples) > threshold)) / 48000


def start_recording(server, movie, seconds):
    return subprocess.Popen([str(RECORD), str(movie), "--seconds", str(seconds), "--no-speakers"],
                            env={k: v for k, v in server.env.items() if k != "DISPLAY"},
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


@pytest.fixture(scope="module", params=KINDS)
def room(request):
    with SoundServer(48000, 1, request.param) as server:
        server.keep_busy()
        server.add_room(latency_ms=40)
        yield server


def test_three_named_tracks_the_voice_kept_and_both_sides_in_the_meeting(room, tmp_path):
    # 0-10 s the far side alone, 10-15 s the voice alone, 15-21 s both.
    far = FAR[:21 * 48000].copy()
    far[10 * 48000:15 * 48000] = 0
    voice = np.zeros_like(far)
    voice[10 * 48000:] = VOICE[:11 * 48000]
    movie = tmp_path / "call.mp4"
    process = start_recording(room, movie, 25)
    time.sleep(2)  # the taps are up
    players = [room.play(far, loop=False), room.play_voice(voice, loop=False)]
    out, errors = process.communicate(timeout=90)
    for player in players:
        player.wait(timeout=10)
    assert tracks(movie)[:3] == [("aac", "Meeting", 1), ("aac", "Others", 0), ("aac", "You", 0)]
    meeting, others, you = (sound(movie, i) for i in range(3))
    start = onset(others) - onset(far)
    at = lambda seconds: start + seconds  # noqa: E731  file time of a schedule time
    echo_db = level_db(others, at(2), at(10)) - 8  # what the room brings to the microphone
    assert level_db(you, at(2), at(10)) < echo_db - 15, errors  # the echo much reduced
    voice_db = 10 * np.log10(np.mean(VOICE ** 2))
    assert abs(level_db(you, at(10.5), at(15)) - voice_db) <= 3
    assert abs(level_db(you, at(15.5), at(21)) - voice_db) <= 6
    # "Meeting" is both sides: what was played, and the voice on top.
    assert abs(level_db(meeting, at(2), at(10)) - level_db(others, at(2), at(10))) <= 1
    assert abs(level_db(meeting, at(10.5), at(15)) - voice_db) <= 3
    assert "Meeting, Others, You" in out, out


def test_the_echo_is_gone_again_within_2_s_after_the_room_changes(room, tmp_path):
    # The far side alone for 18 s; after 8 s the echo's delay goes from 40 to 120 ms (a
    # headset's Bluetooth link taking over, say).
    far = FAR[:18 * 48000]
    movie = tmp_path / "call.mp4"
    process = start_recording(room, movie, 22)
    try:
        time.sleep(2)  # the taps are up
        player = room.play(far, loop=False)
        played = time.monotonic()
        time.sleep(8)
        changed = time.monotonic() - played  # schedule time of the change, to a tenth or so
        room.set_room_latency(120)
        out, errors = process.communicate(timeout=90)
        player.wait(timeout=10)
    finally:
        room.set_room_latency(40)
    meeting, others, you = (sound(movie, i) for i in range(3))
    start = onset(others) - onset(far)
    at = lambda seconds: start + seconds  # noqa: E731  file time of a schedule time
    echo_db = level_db(others, at(2), at(changed)) - 8
    assert level_db(you, at(2), at(changed)) < echo_db - 15, errors
    # Two seconds after the change, and a few tenths for the reload of the echo path.
    after = level_db(you, at(changed + 2.5), at(18))
    assert after < echo_db - 15, (after, echo_db, errors)


@pytest.mark.parametrize("kind", KINDS)
def test_with_a_headset_you_is_the_voice_the_microphone_heard(kind, tmp_path):
    # No echo path: the far side plays and the voice talks over it, and the canceller has
    # nothing to take away, so "You" is the voice as it reached the microphone, up to the
    # AAC encoder's noise (about -25 dB).
    with SoundServer(48000, 1, kind) as server:
        server.keep_busy()
        server.add_room(headset=True)
        movie = tmp_path / "call.mp4"
        process = start_recording(server, movie, 16)
        time.sleep(2)
        players = [server.play(FAR[:12 * 48000], loop=False),
                   server.play_voice(VOICE[:12 * 48000], loop=False)]
        out, errors = process.communicate(timeout=90)
        for player in players:
            player.wait(timeout=10)
    you = sound(movie, 2)
    voice = VOICE[:12 * 48000]
    # Where the voice lies in "You": the peak of their cross-correlation.
    size = 1 << int(np.ceil(np.log2(len(you) + len(voice))))
    correlation = np.fft.irfft(np.fft.rfft(you, size) * np.conj(np.fft.rfft(voice, size)), size)
    lag = int(np.argmax(correlation[:len(you)]))
    heard = you[lag:lag + len(voice)]
    assert len(heard) == len(voice), (lag, len(you))
    gain = float(np.dot(heard, voice) / np.dot(voice, voice))
    residual = heard - gain * voice
    voice_db = 10 * np.log10(np.mean((gain * voice) ** 2))
    assert abs(20 * np.log10(gain)) <= 1, (gain, errors)
    assert 10 * np.log10(np.mean(residual ** 2)) < voice_db - 20, errors


def test_no_microphone_option_gives_the_one_sound_track_of_before(room, tmp_path):
    movie = tmp_path / "call.mp4"
    result = record(room, movie, 3, "--no-speakers", "--no-microphone")
    assert [codec for codec, _, _ in tracks(movie)] == ["aac"]
    assert "tovik-audio-tap --microphone" not in open(f"{movie}.events.jsonl").read()
    assert "mic [" not in result.stdout and ", mic" not in result.stdout


def test_no_microphone_at_all_says_so_and_records_the_one_track(tmp_path):
    with SoundServer(48000, 1, "pulseaudio") as server:
        server.keep_busy()
        # The default source is the output's monitor: there is no microphone.
        movie = tmp_path / "call.mp4"
        result = record(server, movie, 3, "--no-speakers")
    assert [codec for codec, _, _ in tracks(movie)] == ["aac"]
    assert "Your voice is not recorded" in result.stderr
    assert "pactl list short sources" in result.stderr
