#!/usr/bin/python3
"""tovik-window-tap's GNOME Wayland backend (a Mutter screen cast of the window, consumed
from PipeWire) against its X11 backend (XComposite on Xvfb + openbox), on the same
content: a 640x480 window of one colour with a bar that moves across it RATE times a
second (a GTK window on a private headless Mutter, tests/e2e/gtk_window.py; the same
window drawn by tests/e2e/solid_window.c on a private X display).

For each backend, one run of the tap:
- a steady phase of [seconds] (20) on the red window, after 2 s of settling: the tap's
  own CPU (every thread, from the scheduler's account /proc/<pid>/task/*/schedstat,
  grouped by thread name) over the pictures it delivered in that time (pictures of the
  recording whose wall time lies in the phase), so CPU per picture of capture,
  conversion and encoding, and what dominates; the display server's CPU meanwhile
  (Mutter, or Xvfb) for context, per picture too;
- then a green window is opened (and, on X, activated) and the time from the arrival of
  the "switched" event line to the first picture of the recording (by its wall time)
  that shows the green window is taken, over SWITCHES (3) switches (green, red, green...),
  each new window opened over the last.
Then the ratios GNOME / X11. Software rendering makes the absolute rates low (Mutter
delivers a few pictures a second here): read the ratios.

    bench/gnome_peer.py [seconds]     (programs from $TOVIK_BUILD_DIR/bin, default build/bin;
                                       RATE=10 SWITCHES=3; run as root: the GNOME session
                                       runs as an unprivileged user, scripts/env/gnome-session)
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
build = Path(os.environ.get("TOVIK_BUILD_DIR", "build"))
os.environ["TOVIK_BUILD_DIR"] = str(build if build.is_absolute() else ROOT / build)
sys.path.insert(0, str(ROOT))

import numpy as np  # noqa: E402

from tests.e2e import gnome  # noqa: E402
from tests.e2e.display import Display  # noqa: E402
from tests.e2e.test_window_tap import TAP, WindowTap  # noqa: E402
from tests.e2e.test_window_session import session_env  # noqa: E402
from tests.e2e.window_records import colour_share, parse_records, probe_frames  # noqa: E402

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
RATE = int(os.environ.get("RATE", "10"))
SWITCHES = int(os.environ.get("SWITCHES", "3"))
COLOURS = [("green", "00ff00"), ("red", "ff0000")]


def thread_cpu(pid):
    """{tid: (thread name, CPU ns)} of every live thread of pid."""
    threads = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            threads[task.name] = (name, int((task / "schedstat").read_text().split()[0]))
        except (OSError, ValueError):
            pass
    return threads


def process_cpu(pid):
    return sum(ns for _, ns in thread_cpu(pid).values())


def cpu_by_thread(pid, before, after):
    """CPU ns per thread ("name/tid", the main thread "name/main") between two
    thread_cpu samples (threads born meanwhile count from 0; threads that died meanwhile
    are lost, so keep the phase steady)."""
    return {f"{name}/{'main' if tid == str(pid) else tid}": ns - before.get(tid, (name, 0))[1]
            for tid, (name, ns) in after.items()}


def decode(movie, width=192, height=108):
    """Every picture of the movie once, as it is (no constant rate: the capture is
    change-driven), scaled down: an array (pictures, height, width, 3)."""
    with tempfile.NamedTemporaryFile(suffix=".mp4") as file:
        file.write(movie)
        file.flush()
        raw = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", file.name, "-fps_mode", "passthrough", "-vf",
             f"scale={width}:{height}", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            capture_output=True, timeout=300, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3)


def pictures(tap):
    """(wall ms of each picture, decoded pictures) of the tap's recording."""
    records = parse_records(tap.stdout)
    movie = b"".join(r.payload for r in records)
    start = records[0].wall_clock_ms
    walls = [start + f.seconds * 1000 for f in probe_frames(movie)]
    decoded = decode(movie)
    if len(walls) != len(decoded):
        raise RuntimeError(f"{len(walls)} pictures probed, {len(decoded)} decoded")
    return walls, decoded


def measure(name, tap, server_pid, open_next):
    """The steady phase and the switches of one running tap."""
    tap.wait_for("capturing", timeout=30)
    time.sleep(2)
    t0 = time.time() * 1000
    threads0, server0 = thread_cpu(tap.process.pid), process_cpu(server_pid)
    time.sleep(SECONDS)
    threads1, server1 = thread_cpu(tap.process.pid), process_cpu(server_pid)
    t1 = time.time() * 1000
    spent = cpu_by_thread(tap.process.pid, threads0, threads1)
    switches = []
    for index in range(SWITCHES):
        colour, rgb = COLOURS[index % 2]
        open_next(f"{colour}{index}", rgb)
        switched, at_ms = tap.wait_for("switched", count=index + 1, timeout=30)
        switches.append((colour, at_ms))
        time.sleep(4)
    tap.process.send_signal(signal.SIGTERM)
    status = tap.finish(timeout=60)
    if status != 0:
        raise RuntimeError(f"{name}: the tap exited {status}: {tap.names()}")
    walls, decoded = pictures(tap)
    steady = sum(1 for wall in walls if t0 <= wall < t1)
    latencies = []
    for colour, at_ms in switches:
        shares = colour_share(decoded, colour)
        first = next((wall for wall, share in zip(walls, shares)
                      if wall >= at_ms - 1000 and share > 0.3), None)
        latencies.append(None if first is None else first - at_ms)
    return {
        "pictures": steady, "seconds": (t1 - t0) / 1000, "cpu": spent,
        "server": server1 - server0, "latencies": latencies,
    }


def run_gnome():
    with gnome.GnomeSession() as session:
        for index in range(SWITCHES):
            colour, _ = COLOURS[index % 2]
            session.desktop_file(f"org.example.W{colour}{index}", f"{colour} {index}")
        session.desktop_file("org.example.Start", "start")
        session.open_window("org.example.Start", "ff0000", animate=RATE)
        tap = WindowTap.in_session(session)
        mutter = int((session.session / "mutter.pid").read_text())
        try:
            return measure("GNOME", tap, mutter, lambda name, rgb: session.open_window(
                f"org.example.W{name}", rgb, animate=RATE))
        finally:
            if tap.process.poll() is None:
                tap.process.kill()
            session.close_windows()


def run_x11():
    with Display() as display:
        display.activate(display.open_window("Start", color="ff0000", animate=RATE))
        tap = WindowTap(session_env(DISPLAY=display.name))
        xvfb = int((display.dir / "xvfb.pid").read_text())

        def open_next(name, rgb):
            display.activate(display.open_window(f"W{name}", color=rgb, animate=RATE))

        try:
            return measure("X11", tap, xvfb, open_next)
        finally:
            if tap.process.poll() is None:
                tap.process.kill()


def ms(value):
    return "n/a" if value is None else f"{value:.1f}"


def report(name, result):
    pictures = result["pictures"]
    total = sum(result["cpu"].values())
    print(f"{name}: {pictures} pictures in {result['seconds']:.1f} s "
          f"({pictures / result['seconds']:.2f}/s); tap CPU {total / 1e9 / result['seconds'] * 100:.1f} %"
          f" of a core, {ms(total / 1e6 / max(pictures, 1))} ms a picture; display server "
          f"{ms(result['server'] / 1e6 / max(pictures, 1))} ms a picture")
    for thread, ns in sorted(result["cpu"].items(), key=lambda item: -item[1]):
        if ns > 0:
            print(f"  {thread:<22} {ms(ns / 1e6 / max(pictures, 1)):>8} ms a picture "
                  f"({ns / max(total, 1) * 100:.0f} %)")
    print(f"  switch to the new window's first picture: "
          f"{', '.join(ms(v) for v in result['latencies'])} ms")


def main():
    reason = gnome.available()
    if reason is not None:
        sys.exit(f"gnome_peer: {reason}")
    if not TAP.exists():
        sys.exit(f"gnome_peer: {TAP} is not built")
    print(f"window 640x480, {RATE} changes/s, steady phase {SECONDS:.0f} s; "
          f"load: {Path('/proc/loadavg').read_text().strip()}")
    results = {"GNOME (Mutter)": run_gnome(), "X11 (Xvfb)": run_x11()}
    for name, result in results.items():
        report(name, result)
    gnome_result, x_result = results.values()

    def per_picture(result, key):
        value = sum(result["cpu"].values()) if key == "cpu" else result[key]
        return value / max(result["pictures"], 1)

    def median(values):
        values = sorted(v for v in values if v is not None)
        return values[len(values) // 2] if values else None

    print(f"ratios GNOME / X11: tap CPU a picture "
          f"{per_picture(gnome_result, 'cpu') / per_picture(x_result, 'cpu'):.2f}, "
          f"display server CPU a picture "
          f"{per_picture(gnome_result, 'server') / max(per_picture(x_result, 'server'), 1):.2f}, "
          f"pictures/s {gnome_result['pictures'] / max(x_result['pictures'], 1):.2f}")
    g, x = median(gnome_result["latencies"]), median(x_result["latencies"])
    print(f"switch to first picture, median: GNOME {ms(g)} ms, X11 {ms(x)} ms"
          + (f", ratio {g / x:.2f}" if g is not None and x else ""))
    print(f"load after: {Path('/proc/loadavg').read_text().strip()}")


if __name__ == "__main__":
    main()
