#!/usr/bin/python3
"""How well the two programs' capture times line up with what happened, over repeated
runs: each run records sync_generator's flips and beeps with both programs at once (the
end-to-end test's recording, tests/e2e/test_sync.py) and takes each stream's error against
the generator's account, and the skew (video error minus audio error). Quiet runs and runs
with both cores busy (two busy loops at normal priority) alternate.
  bench/sync_accuracy.py [runs per condition, default 3]    (TOVIK_BUILD_DIR=build;
  PLAYER_LATENCIES="20": the buffer, in ms, the beeping player asks the server for)
Goals: |median skew| <= 10 ms and p95 |skew| <= 20 ms, each stream's |median error| <= 10 ms,
quiet and loaded."""

import os
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.e2e.test_sync import errors_of, judgeable, p95, record_once  # noqa: E402


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    for latency in (int(ms) for ms in os.environ.get("PLAYER_LATENCIES", "20").split()):
        measure(runs, latency)


def measure(runs, latency):
    results = {False: [], True: []}
    for _ in range(runs):
        for busy in (False, True):
            truth, beeps, flips, audio = record_once(busy, latency)
            # Events whose ground truth does not hold for the recording are left out.
            truth = judgeable(truth, audio)
            results[busy] += errors_of(truth, beeps, flips)
    for busy, pairs in results.items():
        audio = [a for a, _ in pairs]
        video = [v for _, v in pairs]
        skew = [v - a for a, v in pairs]
        print(f"player {latency} ms, {'loaded' if busy else 'quiet'} ({len(pairs)} events over "
              f"{runs} runs):")
        for name, values in (("audio error", audio), ("video error", video), ("skew", skew)):
            print(f"  {name:12s} median {statistics.median(values):7.1f} ms  "
                  f"p95 |x| {p95(values):6.1f} ms  max |x| {max(abs(v) for v in values):6.1f} ms")


if __name__ == "__main__":
    main()
