#!/usr/bin/python3
"""How well tovik-audio-tap --microphone's capture times match when the sound reached the
microphone, over repeated runs: each run plays sync_generator's beeps into the lab room
(scripts/env/sound-server room --headset: the room's monitor is the microphone) and finds
each beep in what the microphone tap records (the end-to-end test's recording,
tests/e2e/test_sync.py). A beep's truth is when its first sample played into the room by
the sound server's own account of the player's stream. Quiet runs and runs with both cores
busy (two busy loops at normal priority) alternate, on each kind of sound server.
  bench/microphone_sync_accuracy.py [runs per condition, default 3]    (TOVIK_BUILD_DIR=build;
  KINDS="pulseaudio pipewire")
Goal: |median error| <= 10 ms and p95 |error| <= 20 ms, quiet and loaded."""

import os
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.e2e.test_sync import judgeable, nearest, p95, record_microphone_once  # noqa: E402


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    kinds = os.environ.get("KINDS", "pulseaudio pipewire").split()
    for kind in kinds:
        results = {False: [], True: []}
        for _ in range(runs):
            for busy in (False, True):
                truth, beeps, data = record_microphone_once(kind, busy)
                # Events whose ground truth does not hold for the recording are left out.
                for event in judgeable(truth, data):
                    beep = nearest(beeps, event["beep"])
                    results[busy].append(beep - event["beep"])
        for busy, errors in results.items():
            print(f"{kind} {'loaded' if busy else 'quiet'} ({len(errors)} events over {runs} runs): "
                  f"error median {statistics.median(errors):6.1f} ms  p95 |x| {p95(errors):5.1f} ms  "
                  f"max |x| {max(abs(e) for e in errors):5.1f} ms", flush=True)


if __name__ == "__main__":
    main()
