"""tovik-window-tap on a busy machine: a full-screen 1080p window whose every picture
changes (text_window's terminal printing random characters, 30 pictures a second),
recorded in turns with and without busy loops: two by default, which fill the two cores of
the machines the tap is made for; TOVIK_BUSY_LOOPS sets how many (the machine's core count
keeps a larger machine as busy). The encoder spends less on each picture under load
instead of dropping pictures, so the share of the window's changes that reach the
recording stays within 10 % of what it is without the loops, and every record still
decodes."""

import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from .display import BIN, display, screen, stop_process  # noqa: F401
from .test_window_tap import TAP, check_decodes
from .window_records import _with_file, parse_records

TEXT_WINDOW = BIN / "text_window"

pytestmark = pytest.mark.skipif(not (TAP.exists() and TEXT_WINDOW.exists()),
                                reason=f"{TAP} or {TEXT_WINDOW} is not built")

SECONDS = 6
ROUNDS = 2
# Below this share of the changes kept without the loops, the machine is too busy to judge.
MACHINE_KEEPS = 0.8


def loop_count():
    text = os.environ.get("TOVIK_BUSY_LOOPS", "2")
    if not text.isdigit() or int(text) < 1:
        raise ValueError(f"TOVIK_BUSY_LOOPS must be a count of 1 or more, not {text!r}")
    return int(text)


# The picture number text_window stamps at the top right (bench/text_scene.h): 20 cells of
# 12x12 pixels, 6 pixels from the top and right edges; 16 bits lowest first, then the sum
# of the nibbles modulo 16.
CELLS, CELL, MARGIN = 20, 12, 6


def stamps(movie):
    """The picture number each decoded picture shows (None where it does not read)."""
    left = 1920 - MARGIN - CELLS * CELL

    def run(path):
        raw = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", str(path), "-vf",
             f"crop={CELLS * CELL}:{CELL}:{left}:{MARGIN}", "-f", "rawvideo", "-pix_fmt",
             "gray", "-"], capture_output=True, timeout=120, check=True).stdout
        return np.frombuffer(raw, np.uint8).reshape(-1, CELL, CELLS * CELL)

    numbers = []
    for luma in _with_file(movie, run):
        bits = 0
        for i in range(CELLS):
            x = i * CELL + CELL // 2
            if luma[CELL // 2 - 2:CELL // 2 + 2, x - 2:x + 2].mean() > 128:
                bits |= 1 << i
        value = bits & 0xFFFF
        check = sum((value >> shift) & 15 for shift in (0, 4, 8, 12)) & 15
        numbers.append(value if bits >> 16 == check else None)
    return numbers


@pytest.fixture
def terminal(screen):
    """text_window's random terminal, full screen and in front."""
    process = subprocess.Popen(
        [str(TEXT_WINDOW), "--scene", "terminal", "--lines", "8", "--class", "LoadScene"],
        env=screen.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL, text=True)
    try:
        window = process.stdout.readline().strip()
        assert window, "text_window never mapped its window"
        screen.run("xdotool", "windowactivate", "--sync", window, check=True)
        yield process
    finally:
        stop_process(process)
        process.stdout.close()


def busy_loops(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"],
                             stdin=subprocess.DEVNULL) for _ in range(count)]


def record(screen, directory):
    """Records for SECONDS into a file (a reader that cannot fall behind); returns
    (distinct pictures, pictures the window showed over the recording's span, dropped
    pictures), having checked that the records decode."""
    out = directory / "tap.out"
    with open(out, "wb") as stdout:
        process = subprocess.Popen([str(TAP)], env=screen.env, stdin=subprocess.DEVNULL,
                                   stdout=stdout, stderr=subprocess.PIPE, text=True)
    try:
        assert json.loads(process.stderr.readline())["event"] == "capturing"
        time.sleep(SECONDS)
        process.send_signal(signal.SIGTERM)
        events = [json.loads(line) for line in process.stderr]
        assert process.wait(timeout=20) == 0
    finally:
        stop_process(process)
        process.stderr.close()
    stopped = events[-1]
    assert stopped["event"] == "stopped", events
    assert "detail" not in stopped, stopped
    records = parse_records(out.read_bytes())
    assert stopped["segments"] == str(len(records))
    assert [r.sequence for r in records] == list(range(len(records)))
    movie = check_decodes(records)
    numbers = [n for n in stamps(movie) if n is not None]
    assert len(numbers) > SECONDS * 5, "the stamps did not read back"
    # The window numbers its pictures; the recording shows a run of them.
    span = max(numbers) - min(numbers) + 1
    return len(set(numbers)), span, int(stopped.get("droppedPictures", "0"))


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def test_a_busy_machine_keeps_every_change_within_a_tenth(screen, terminal, tmp_path):
    # What the machine keeps without the loops is the measure. A machine that other work
    # already keeps so busy that even then most changes are lost cannot tell what the loops
    # cost: that is said, with the figures, rather than judged.
    count = loop_count()
    totals = {"idle": [0, 0, 0], "busy": [0, 0, 0]}
    loads = [load_average()]
    for round_number in range(ROUNDS):
        for kind in ("idle", "busy"):
            loops = busy_loops(count) if kind == "busy" else []
            try:
                distinct, span, dropped = record(screen, tmp_path)
            finally:
                for loop in loops:
                    stop_process(loop)
            for i, value in enumerate((distinct, span, dropped)):
                totals[kind][i] += value
            if round_number == 0 and kind == "idle" and distinct / span < MACHINE_KEEPS:
                pytest.skip(f"the machine is too busy to judge: without the loops "
                            f"{distinct} of {span} changes were kept, load {loads[0]}")
    loads.append(load_average())
    kept = {kind: distinct / span for kind, (distinct, span, _) in totals.items()}
    report = (f"kept {kept}, (distinct, span, dropped) {totals}, {count} busy loops "
              f"on {os.cpu_count()} cores, load before/after {loads}")
    print(report)
    assert kept["busy"] >= 0.9 * kept["idle"], report
