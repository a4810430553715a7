"""scripts/demo without a desktop session: both programs on private services, the files it
leaves, the timeline it draws, and nothing left running afterwards, also when it is
stopped mid-recording. With a desktop session (here a private display and sound server
standing in for one) it records those and opens no windows of its own."""

import json
import os
import signal
import struct
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from .display import Display
from .sound_server import SoundServer

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "scripts" / "demo"
SECONDS = 8


def demo_env(out, marker, session=None):
    """Without a session (no DISPLAY) the demo starts its own services; session holds the
    DISPLAY and PULSE_SERVER of one. The marker is inherited by every process the demo
    starts and finds any that outlive it."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "PULSE_SERVER")}
    env.update(session or {})
    env.update(DEMO_SECONDS=str(SECONDS), DEMO_OUT=str(out), TOVIK_DEMO_TEST_MARK=marker,
               TOVIK_BUILD_DIR=os.environ.get("TOVIK_BUILD_DIR", str(ROOT / "build")))
    return env


def processes_marked(marker):
    needle = f"TOVIK_DEMO_TEST_MARK={marker}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if needle in (entry / "environ").read_bytes().split(b"\0"):
                found.append((entry.name, (entry / "cmdline").read_bytes().replace(b"\0", b" ")))
        except OSError:
            pass
    return found


def wav_format(path):
    """(format tag, channels, rate, bits, data bytes) from a RIFF WAVE file's chunks."""
    data = path.read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    fmt, size, offset = None, None, 12
    while offset + 8 <= len(data):
        kind, length = struct.unpack_from("<4sI", data, offset)
        if kind == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", data, offset + 8)
            fmt = (tag, channels, rate, bits)
        elif kind == b"data":
            size = length
        offset += 8 + length + (length & 1)
    assert fmt is not None and size is not None
    return (*fmt, size)


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    out = tmp_path_factory.mktemp("demo") / "out"
    marker = uuid.uuid4().hex
    started = time.time()
    result = subprocess.run([str(DEMO)], env=demo_env(out, marker), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=600)
    return result, out, marker, started, time.time()


def test_runs_and_prints_where_the_files_are(demo):
    result, out, marker, _, _ = demo
    assert result.returncode == 0, result.stderr
    assert f"files in {out}" in result.stdout
    for name in ("audio.wav", "window.mp4", "audio-tap.log", "window-tap.log",
                 "window-tap.times", "timeline.png"):
        assert (out / name).stat().st_size > 0, name
    assert processes_marked(marker) == []


def test_wav_holds_the_recorded_tone_for_the_recording_time(demo):
    result, out, _, _, _ = demo
    tag, channels, rate, bits, size = wav_format(out / "audio.wav")
    assert (tag, channels, rate, bits) == (3, 1, 48000, 32)
    samples = size // 4
    # The taps stop after DEMO_SECONDS; the audio tap needs a moment to start delivering.
    assert SECONDS - 1.5 <= samples / 48000 <= SECONDS + 0.5
    frames = int(next(line for line in result.stdout.splitlines()
                      if line.strip().startswith("audio:")).split()[1])
    assert frames * 960 == samples
    # The private server plays 0.5 left and 0.3 right: a mono peak of 0.4.
    assert "peak 0.400" in result.stdout


def test_mp4_decodes(demo):
    _, out, _, _, _ = demo
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=codec_name,nb_read_frames", "-of", "json",
                            str(out / "window.mp4")], capture_output=True, text=True, timeout=120)
    assert probe.returncode == 0 and probe.stderr == "", probe.stderr
    stream = json.loads(probe.stdout)["streams"][0]
    assert stream["codec_name"] == "h264"
    assert int(stream["nb_read_frames"]) > 0


def test_window_log_is_unchanged_and_stamped_in_arrival_order(demo):
    _, out, _, started, ended = demo
    lines = (out / "window-tap.log").read_text().splitlines()
    times = [int(word) for word in (out / "window-tap.times").read_text().split()]
    events = [json.loads(line) for line in lines]
    assert len(times) == len(lines)
    assert times == sorted(times)
    assert started * 1000 <= times[0] and times[-1] <= ended * 1000
    names = [event["event"] for event in events]
    assert names[0] == "capturing" and names[-1] == "stopped"
    assert {"event": "paused", "app": "KeePassXC"} in events
    assert "switched" in names


def test_timeline_is_a_png_with_every_lane(demo):
    result, out, _, _, _ = demo
    png = (out / "timeline.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", png[16:24])
    assert width >= 800 and height >= 400
    assert "lanes: audio, window, video, speakers" in result.stdout
    window = next(line for line in result.stdout.splitlines() if line.strip().startswith("window:"))
    assert "KeePassXC" in window and "Chromium" in window and "0 pauses" not in window


def test_speakers_of_the_call_page_are_reported_and_drawn(demo):
    result, out, _, _, _ = demo
    lines = [json.loads(line) for line in (out / "audio-tap.log").read_text().splitlines()]
    states = [line for line in lines if line["type"] == "speaker-state"]
    # One poll every 200 ms by default.
    assert len(states) >= SECONDS - 3
    assert all(state["app"] == "meet" and state["ok"] for state in states[-3:])
    spoken = {name for state in states for name in state["speaking"]}
    # The page moves the speaker every 2.5 s among its three participants; the user's own
    # tile ("Tova Kim") never counts.
    assert spoken and spoken <= {"Ana Lopez", "Ben Ito"}
    rosters = [line for line in lines if line["type"] == "speaker-roster"]
    assert rosters and {p["name"] for p in rosters[0]["participants"]} >= {"Ana Lopez", "Ben Ito"}
    speakers = next(line for line in result.stdout.splitlines()
                    if line.strip().startswith("speakers:"))
    assert "calls seen: meet" in speakers and "who spoke: nobody" not in speakers


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
def test_stopped_mid_recording_leaves_nothing_running(tmp_path, stop):
    marker = uuid.uuid4().hex
    out = tmp_path / "out"
    process = subprocess.Popen([str(DEMO)], env=demo_env(out, marker), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 300
        while not (out / "window-tap.times").exists() or \
                not (out / "window-tap.times").read_text():
            assert process.poll() is None, process.communicate()[1]
            assert time.monotonic() < deadline, "the demo never started recording"
            time.sleep(0.1)
        process.send_signal(stop)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert process.returncode != 0
    for _ in range(50):
        if not processes_marked(marker):
            break
        time.sleep(0.1)
    assert processes_marked(marker) == []


def test_records_a_reachable_desktop_session_without_test_windows(tmp_path):
    marker = uuid.uuid4().hex
    out = tmp_path / "out"
    with Display() as display, SoundServer() as sound:
        sound.keep_busy()
        sound.play_tone()
        display.open_window("Viewer", color="8040c0")
        session = {"DISPLAY": display.name, "PULSE_SERVER": sound.env["PULSE_SERVER"]}
        result = subprocess.run([str(DEMO)], env=demo_env(out, marker, session),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=600)
        assert result.returncode == 0, result.stderr
        assert f"the desktop's own display {display.name}" in result.stdout
        # The session's tone (0.6 left, 0.2 right), not the demo's own.
        assert "peak 0.400" in result.stdout
        # Only the session's own window was ever in front.
        assert display.client_list() == [window.id for window in display.windows]
    events = [json.loads(line) for line in (out / "window-tap.log").read_text().splitlines()]
    assert {event.get("app") for event in events} == {"Viewer", None}
    assert "lanes: audio, window, video" in result.stdout
    assert processes_marked(marker) == []
