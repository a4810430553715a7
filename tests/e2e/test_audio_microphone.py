"""tovik-audio-tap --microphone on the lab room, on PulseAudio and on PipeWire: it records
the default source (the voice played into the room) and never what the sinks play,
follows the default source when it changes or goes, ends with one "error" line when there
is no microphone, and records silence from a muted one.

One server per kind is shared by the module: the room without its echo path (a headset),
so that the far side's tone reaches no microphone and any trace of it is a fault; the far
side plays FAR into the default sink, the voice VOICE into the room. A test that changes
the server puts it back."""

import struct
import subprocess
import wave

import numpy as np
import pytest

from .sound_server import KINDS, MICROPHONE, MONITOR, SoundServer, wait_until
from .test_audio_tap import TAP, amplitude_at, now_ms, samples_of, start_tap  # noqa: F401

pytestmark = pytest.mark.skipif(not TAP.exists(), reason=f"{TAP} is not built")

FAR = 440.0
VOICE = 1000.0
VOICE_LEVEL = 0.3
SECOND = "tovik_mic2"
SECOND_TONE = 1500.0
SWITCH_MS = 1500  # the recording carries the new source's sound this long after a change
# A sound server stalled by a busy machine leaves gaps of a second or more in what any
# recorder gets; a recording that never resumed would leave far more.
MAX_GAP_MS = 3000


def sine(frequency, amplitude, seconds=1.0):
    t = np.arange(int(48000 * seconds)) / 48000
    return amplitude * np.sin(2 * np.pi * frequency * t)


@pytest.fixture(scope="module", params=KINDS)
def room(request):
    with SoundServer(48000, 1, request.param) as server:
        server.keep_busy()
        server.add_room(headset=True)
        server.play(sine(FAR, 0.5))
        server.play_voice(sine(VOICE, VOICE_LEVEL))
        yield server


def times_of(records):
    return np.array([struct.unpack(">q", record[:8])[0] for record, _ in records])


def levels(records, frequencies=(FAR, VOICE, SECOND_TONE)):
    samples = samples_of(records, 8)
    return [amplitude_at(samples, f) for f in frequencies]


def stop(tap):
    tap.process.terminate()
    return tap.finish()


def test_the_microphone_hears_the_voice_and_never_what_plays(room, start_tap):
    tap = start_tap(room.env, ["--microphone", "--timestamps"])
    tap.wait_for_records(150)
    assert stop(tap) == 0
    ready = tap.lines[0][0]
    assert ready["type"] == "ready" and ready["microphone"] is True
    assert ready["inputSampleRate"] == 48000 and ready["inputChannels"] == 1
    assert tap.types() == ["ready"]
    records = tap.records[25:]  # past the capture clock's warm-up
    far, voice, _ = levels(records)
    assert voice == pytest.approx(VOICE_LEVEL, abs=0.01)
    assert far < 0.002, f"the far side's tone at {far:.4f}"
    # The capture time of a frame is when its first sample reached the microphone: it
    # was read after that, never before.
    assert all(time <= read for time, (_, read) in zip(times_of(records), records))
    # Frames are 20 ms apart once the capture clock's anchor is placed again after its
    # one-second warm-up.
    assert set(np.diff(times_of(tap.records[75:]))) <= {19, 20, 21}


def add_second_microphone(server, rate):
    """A second microphone playing SECOND_TONE at `rate`, not the default. Returns what
    removes it."""
    if server.kind == "pulseaudio":
        loaded = server.pactl("load-module", "module-sine-source", f"source_name={SECOND}",
                              f"rate={rate}", f"frequency={int(SECOND_TONE)}")
        assert loaded.returncode == 0, loaded.stderr
        module = loaded.stdout.strip()

        def remove():
            server.pactl("unload-module", module)
    else:
        # PipeWire has no sine source: pw-cat plays a file as a node of the source class.
        path = server.dir / f"{SECOND}-{rate}.wav"
        t = np.arange(rate * 30) / rate
        with wave.open(str(path), "wb") as file:
            file.setnchannels(1)
            file.setsampwidth(2)
            file.setframerate(rate)
            file.writeframes((16384 * np.sin(2 * np.pi * SECOND_TONE * t)).astype("<i2"))
        properties = f'{{ media.class = "Audio/Source" node.name = "{SECOND}" }}'
        player = server.spawn(["pw-cat", "--playback", "-P", properties, str(path)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def remove():
            player.terminate()
            player.wait(5)
    assert wait_until(lambda: SECOND in server.pactl("list", "short", "sources").stdout, 5)
    # Running before the tap moves to it: an idle source, like an idle sink, may hold
    # back a new recording's first data for a second or two.
    server.keep_busy(source=SECOND)
    return remove


def default_to(source):
    def step(server, remove_second):
        assert server.pactl("set-default-source", source).returncode == 0
    return step


def unload_second(server, remove_second):
    remove_second()
    assert wait_until(lambda: SECOND not in server.pactl("list", "short", "sources").stdout, 5)


# (id, the second microphone's rate, steps after the tap runs, the tone heard at the end)
FOLLOW_CASES = [
    ("default-to-second", 48000, [default_to(SECOND)], SECOND_TONE),
    ("default-to-second-at-44k", 44100, [default_to(SECOND)], SECOND_TONE),
    ("recorded-one-removed", 48000, [default_to(SECOND), unload_second], VOICE),
]


@pytest.mark.parametrize("rate, steps, heard", [pytest.param(*c[1:], id=c[0])
                                                 for c in FOLLOW_CASES])
def test_the_recording_follows_the_default_source(room, start_tap, rate, steps, heard):
    remove_second = add_second_microphone(room, rate)
    try:
        tap = start_tap(room.env, ["--microphone", "--timestamps"])
        tap.wait_for_records(60)
        for step in steps:
            step(room, remove_second)
            before = len(tap.records)
            assert wait_until(lambda: len(tap.records) >= before + SWITCH_MS // 20, 10)
        changed = now_ms()
        assert wait_until(lambda: times_of(tap.records[-1:])[0] >= changed + 1000, 10)
        assert stop(tap) == 0
    finally:
        room.pactl("set-default-source", MICROPHONE)
        remove_second()
        assert wait_until(
            lambda: room.pactl("get-default-source").stdout.strip() == MICROPHONE, 5)
    times = times_of(tap.records)
    assert np.all(np.diff(times) >= 0), "capture times went back"
    gaps = [(int(t - times[0]), int(d)) for t, d in zip(times[1:], np.diff(times)) if d > 25]
    print(f"gaps (ms from the start, ms): {gaps}, changed at {int(changed - times[0])}")
    assert np.max(np.diff(times)) <= MAX_GAP_MS, f"a gap of {np.max(np.diff(times))} ms"
    tail = [r for r, t in zip(tap.records, times) if t >= changed]
    assert len(tail) >= 40
    far, voice, second = levels(tail)
    assert far < 0.002, f"the far side's tone at {far:.4f}"
    wanted, other = (second, voice) if heard == SECOND_TONE else (voice, second)
    assert wanted > 0.1 and other < 0.01, (voice, second)
    rate_lines = [line for line, _ in tap.lines if line["type"] == "sampleRateChanged"]
    types = [t for t in tap.types() if t != "sampleRateChanged"]
    assert types == ["ready"], tap.types()
    reported = room.pactl("list", "short", "sources").stdout
    assert len(rate_lines) <= 2, rate_lines
    if rate_lines:  # the second microphone's rate, as the server reports it, and back
        assert rate_lines[0] == {"type": "sampleRateChanged", "fromSampleRate": 48000.0,
                                 "toSampleRate": float(rate)}, (rate_lines, reported)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("default", ["no-source", "monitor-default"])
def test_no_microphone_is_one_error_line_and_nothing_on_stdout(kind, default, start_tap):
    with SoundServer(48000, 1, kind) as server:
        if default == "monitor-default":
            server.add_room()
            assert server.pactl("set-default-source", MONITOR).returncode == 0
            assert wait_until(
                lambda: server.pactl("get-default-source").stdout.strip() == MONITOR, 5)
        tap = start_tap(server.env, ["--microphone", "--timestamps"])
        assert tap.finish() == 1
    assert [line for line, _ in tap.lines] == [
        {"type": "error", "stage": "defaultInputDevice", "status": 5}]  # no such entity
    assert tap.records == [] and tap.trailing_bytes == 0


def test_a_muted_microphone_records_silence(room, start_tap):
    tap = start_tap(room.env, ["--microphone", "--timestamps"])
    tap.wait_for_records(30)
    try:
        assert room.pactl("set-source-mute", MICROPHONE, "1").returncode == 0
        muted = now_ms()
        count = len(tap.records)
        tap.wait_for_records(count + 100)
    finally:
        room.pactl("set-source-mute", MICROPHONE, "0")
    assert stop(tap) == 0
    assert tap.types() == ["ready"]
    times = times_of(tap.records)
    assert levels([r for r, t in zip(tap.records, times) if t < muted - 100])[1] > 0.2
    # The server applies the mute within a second, on a busy machine too.
    after = [r for r, t in zip(tap.records, times) if t > muted + 1000]
    assert len(after) >= 20
    assert np.max(np.abs(samples_of(after, 8))) < 1e-4
