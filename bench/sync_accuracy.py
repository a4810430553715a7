#!/usr/bin/python3
"""How well the two programs' capture times line up with what happened, over repeated
runs: each run records sync_generator's flips and beeps with both programs at once (the
end-to-end test's recording, tests/e2e/test_sync.py) and takes each stream's error against
the generator's account, and the skew (video error minus audio error). Quiet runs and runs
with both cores busy (two busy loops at normal priority) alternate.
  bench/sync_accuracy.py [runs per condition, default 3]    (TOVIK_BUILD_DIR=build)
Goals: |median skew| <= 10 ms and p95 |skew| <= 20 ms, each stream's |median error| <= 10 ms,
quiet and loaded."""

import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.e2e.test_sync import errors_of, record_once  # noqa: E402


def p95(values):
    ordered = sorted(abs(v) for v in values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    results = {False: [], True: []}
    for _ in range(runs):
        for busy in (False, True):
            truth, beeps, flips, _ = record_once(busy)
            # Events whose ground truth is uncertain by 3 ms or more are left out.
            truth = [event for event in truth if event["spread"] < 3.0]
            results[busy] += errors_of(truth, beeps, flips)
    for busy, pairs in results.items():
        audio = [a for a, _ in pairs]
        video = [v for _, v in pairs]
        skew = [v - a for a, v in pairs]
        print(f"{'loaded' if busy else 'quiet'} ({len(pairs)} events over {runs} runs):")
        for name, values in (("audio error", audio), ("video error", video), ("skew", skew)):
            print(f"  {name:12s} median {statistics.median(values):7.1f} ms  "
                  f"p95 |x| {p95(values):6.1f} ms  max |x| {max(abs(v) for v in values):6.1f} ms")


if __name__ == "__main__":
    main()
