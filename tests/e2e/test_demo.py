"""scripts/demo without a desktop session: tovik-record on private services, the files it
leaves, the timeline it draws, and nothing left running afterwards, also when it is
stopped mid-recording. With a desktop session (here a private display and sound server
standing in for one) it records those and opens no windows of its own."""

import json
import os
import re
import signal
import struct
import subprocess
import time
import uuid
from pathlib import Path

import numpy as np
import pytest

from .display import Display
from .processes import processes_with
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
    return processes_with("TOVIK_DEMO_TEST_MARK", marker)


def streams(path):
    """codec name -> stream of ffprobe's account of a movie file."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_name,duration", "-of", "json", str(path)],
                           capture_output=True, text=True, timeout=120)
    assert probe.returncode == 0, probe.stderr
    return {stream["codec_name"]: stream for stream in json.loads(probe.stdout)["streams"]}


def decoded_sound(path):
    """The movie's sound as 48 kHz mono float samples."""
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:a:0", "-f",
                              "f32le", "-ac", "1", "-ar", "48000", "-"],
                             capture_output=True, timeout=120)
    assert decoded.returncode == 0, decoded.stderr
    return np.frombuffer(decoded.stdout, dtype="<f4")


def journal(out):
    return [json.loads(line) for line in (out / "meeting.mp4.events.jsonl").read_text().splitlines()]


def helper_lines(out, helper):
    return [(record["ms"], record["line"]) for record in journal(out)
            if record["from"] == helper and "line" in record]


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
    for name in ("meeting.mp4", "meeting.mp4.speakers.vtt", "meeting.mp4.events.jsonl",
                 "timeline.png"):
        assert (out / name).stat().st_size > 0, name
    assert processes_marked(marker) == []


def test_movie_holds_the_recorded_tone_for_the_recording_time(demo):
    result, out, _, _, _ = demo
    samples = decoded_sound(out / "meeting.mp4")
    # tovik-record stops after DEMO_SECONDS; the file runs from its start to the stop.
    assert SECONDS - 0.5 <= len(samples) / 48000 <= SECONDS + 1.0
    # The private server plays 0.5 left and 0.3 right: a mono peak of 0.4 (AAC adds a little)
    # in every 20 ms that holds the tone.
    blocks = np.abs(samples[:len(samples) // 960 * 960]).reshape(-1, 960).max(axis=1)
    assert 0.38 <= np.median(blocks[blocks > 0.1]) <= 0.43
    assert re.search(r"audio: [0-9.]+ s, peak 0\.[3-9]", result.stdout), result.stdout


def test_movie_starts_without_a_click(demo):
    _, out, _, _, _ = demo
    samples = decoded_sound(out / "meeting.mp4")
    assert np.max(np.abs(samples[:48000])) <= 0.43


def test_movie_has_video_sound_and_speakers_of_one_length(demo):
    _, out, _, _, _ = demo
    found = streams(out / "meeting.mp4")
    assert set(found) == {"h264", "aac", "mov_text"}
    assert abs(float(found["h264"]["duration"]) - float(found["aac"]["duration"])) <= 0.05
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames", "-of", "json",
                            str(out / "meeting.mp4")], capture_output=True, text=True, timeout=120)
    assert probe.returncode == 0 and probe.stderr == "", probe.stderr
    assert int(json.loads(probe.stdout)["streams"][0]["nb_read_frames"]) > 0


def test_window_lines_are_kept_in_arrival_order(demo):
    _, out, _, started, ended = demo
    lines = helper_lines(out, "tovik-window-tap")
    times = [ms for ms, _ in lines]
    events = [line for _, line in lines]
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
    lines = [line for _, line in helper_lines(out, "tovik-audio-tap")]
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
    cues = (out / "meeting.mp4.speakers.vtt").read_text()
    assert cues.startswith("WEBVTT") and any(name in cues for name in spoken)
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
        events = out / "meeting.mp4.events.jsonl"
        while not events.exists() or "tovik-window-tap" not in events.read_text():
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
        # The session's tone (0.6 left, 0.2 right), not the demo's own: both peak at 0.4 in
        # mono, but the session's plays all the time.
        samples = decoded_sound(out / "meeting.mp4")
        assert np.mean(np.abs(samples[48000:-48000]) > 0.05) > 0.8
        # Only the session's own window was ever in front.
        assert display.client_list() == [window.id for window in display.windows]
    events = [line for _, line in helper_lines(out, "tovik-window-tap")]
    assert {event.get("app") for event in events} == {"Viewer", None}
    assert "lanes: audio, window, video" in result.stdout
    assert processes_marked(marker) == []
