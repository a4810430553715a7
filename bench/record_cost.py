#!/usr/bin/python3
"""What tovik-record itself costs while it records a meeting, as users run it (nothing
pinned): CPU of its own threads (the scheduler's per-thread account,
/proc/<pid>/task/*/schedstat; the helpers are other processes and not counted), peak RSS
(VmHWM), and the size of the file, with one hour extrapolated from it.

The scene, on private services: a full-screen 1920x1080 document scrolling 30 pictures a
second (bench/text_window, the common meeting case), a sound server playing a tone, and
Chromium on a private accessibility bus showing the Meet-like call page whose speaker
moves every 2.5 s (behind the document, read over AT-SPI). The measurement starts once the
call's speakers are read and runs for [seconds] (300); tovik-record is then stopped with
SIGINT. The machine's load meanwhile (every process, from /proc/stat) is reported too.

With `--room KIND` the sound is the lab room on a mono server of that kind (pulseaudio or
pipewire; scripts/env/sound-server room, echo path 40 ms, -8 dB) in place of the tone: the
far side (espeak-ng) plays and a different voice speaks into the room, both looping, so
tovik-record records the microphone too and its echo remover works all along.

    bench/record_cost.py [seconds] [--room KIND]   (programs from $TOVIK_BUILD_DIR/bin,
                                                   default build)
Goals: CPU <= 2 % of one core, peak RSS <= 40 MiB; with the microphone and its echo
removed, CPU <= 4 % of one core.
"""

import contextlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.e2e.accessibility import AccessibilitySession, Browser  # noqa: E402
from tests.e2e.display import BIN, wait_until  # noqa: E402
from tests.e2e.sound_server import SoundServer  # noqa: E402

MEET_URL = "https://meet.google.com/abc-defg-hij#churn=2500"


def thread_cpu_ns(pid):
    """{thread name: ns on a CPU} of every thread of the process."""
    account = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            account[f"{name} ({task.name})"] = int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError):
            pass
    return account


def peak_rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def machine_busy():
    """(busy, total) jiffies of all CPUs."""
    fields = [int(x) for x in Path("/proc/stat").read_text().splitlines()[0].split()[1:]]
    idle = fields[3] + fields[4]
    return sum(fields) - idle, sum(fields)


def speakers_read(events):
    try:
        for text in events.read_text().splitlines():
            record = json.loads(text)
            line = record.get("line", {})
            if record.get("from") == "tovik-audio-tap" and line.get("window_state") == "ok" \
                    and line.get("speaking"):
                return True
    except (OSError, json.JSONDecodeError):
        pass
    return False


@contextlib.contextmanager
def playing_sound(room):
    """The sound server, started and playing: a tone, or the lab room with both voices."""
    with SoundServer(48000, 1 if room else 2, room or "pulseaudio") as server:
        server.keep_busy()
        if room is None:
            server.play_tone()
        else:
            from tests.e2e.test_record_microphone import FAR, VOICE
            server.add_room()
            server.play(FAR)
            server.play_voice(VOICE)
        yield server


def main():
    arguments = sys.argv[1:]
    room = None
    if "--room" in arguments:
        at = arguments.index("--room")
        room = arguments[at + 1] if at + 1 < len(arguments) else ""
        if room not in ("pulseaudio", "pipewire"):
            print("record_cost: --room takes pulseaudio or pipewire", file=sys.stderr)
            return 64
        del arguments[at:at + 2]
    seconds = int(arguments[0]) if arguments else 300
    work = Path(tempfile.mkdtemp(prefix="tovik-record-cost-"))
    movie = work / "meeting.mp4"
    session = AccessibilitySession()
    try:
        with playing_sound(room) as server:
            browser = Browser(session, MEET_URL)
            document = subprocess.Popen([str(BIN / "text_window"), "--scene", "document",
                                         "--size", "1920x1080", "--class", "Slides"],
                                        env=session.display.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                time.sleep(2)
                env = session.client_env(server.env)
                recorder = subprocess.Popen([str(BIN / "tovik-record"), str(movie)], env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, text=True)
                events = Path(f"{movie}.events.jsonl")
                if not wait_until(lambda: speakers_read(events), 120, interval=0.5):
                    print("record_cost: the call's speakers were never read", file=sys.stderr)
                start_cpu, start_wall = thread_cpu_ns(recorder.pid), time.monotonic()
                start_machine, start_load = machine_busy(), os.getloadavg()
                start_size = movie.stat().st_size
                peak = 0
                while time.monotonic() - start_wall < seconds:
                    time.sleep(1)
                    peak = max(peak, peak_rss_kib(recorder.pid))
                end_cpu, end_wall = thread_cpu_ns(recorder.pid), time.monotonic()
                end_machine, end_load = machine_busy(), os.getloadavg()
                end_size = movie.stat().st_size
                peak = max(peak, peak_rss_kib(recorder.pid))
                recorder.send_signal(signal.SIGINT)
                errors = recorder.communicate(timeout=60)[1]
            finally:
                document.terminate()
                document.wait()
                browser.stop()
    finally:
        session.stop()

    wall = end_wall - start_wall
    cpu = {name: end_cpu.get(name, ns) - start_cpu.get(name, 0) for name, ns in end_cpu.items()}
    total = sum(cpu.values())
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration:stream="
                            "codec_name", "-of", "json", str(movie)], capture_output=True,
                           text=True)
    described = json.loads(probe.stdout)
    duration = float(described["format"]["duration"])
    size = movie.stat().st_size
    busy = (end_machine[0] - start_machine[0]) / (end_machine[1] - start_machine[1])
    sound = f"the lab room on {room} (the far side, a voice, its echo)" if room else "sound"
    print(f"tovik-record over {wall:.0f} s of a 1080p scrolling document with {sound} and speakers")
    print(f"  exit status {recorder.returncode}" + (f": {errors.strip()}" if errors.strip() else ""))
    print(f"  CPU: {100 * total / 1e9 / wall:.2f} % of one core (goal <= {4 if room else 2} %)")
    for name, ns in sorted(cpu.items(), key=lambda item: -item[1]):
        print(f"    {name:28} {100 * ns / 1e9 / wall:.2f} %")
    print(f"  peak RSS: {peak / 1024:.1f} MiB (goal <= 40 MiB)")
    rate = (end_size - start_size) / wall
    print(f"  file: {size / 1e6:.1f} MB for {duration:.1f} s "
          f"({', '.join(s['codec_name'] for s in described['streams'])}); "
          f"{rate / 1e3:.0f} kB/s while measured, one hour: {rate * 3600 / 1e9:.2f} GB")
    print(f"  machine: {100 * busy:.0f} % of all {os.cpu_count()} CPUs busy, load average "
          f"{start_load[0]:.1f} -> {end_load[0]:.1f}")
    subprocess.run(["rm", "-rf", str(work)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
