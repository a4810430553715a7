#!/usr/bin/python3
"""Switch time of tovik-audio-tap: from the command that changes the default output to the
first frame on stdout that carries the new sink's tone.

Run with the sound server's environment: sinks tovik_out (playing 440 Hz) and B (playing
660 Hz) exist, tovik_out is the default. Prints one line per switch and the median.
  audio_switch_time.py <tap> [switches]
"""

import os
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

RECORD = 3840
SINKS = ("tovik_out", "B")
TONES = (440.0, 660.0)


def dominant(samples):
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    return np.argmax(spectrum) * 48000.0 / len(samples)


def main():
    tap = sys.argv[1]
    switches = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    process = subprocess.Popen([tap], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    arrivals = []  # (monotonic time, dominant frequency) per record
    def read():
        while True:
            record = process.stdout.read(RECORD)
            if len(record) < RECORD:
                return
            arrivals.append((time.monotonic(), dominant(np.frombuffer(record, "<f4"))))
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    times = []
    try:
        time.sleep(2.0)
        for k in range(switches):
            target = SINKS[(k + 1) % 2]
            tone = TONES[(k + 1) % 2]
            seen = len(arrivals)
            start = time.monotonic()
            subprocess.run(["pactl", "set-default-sink", target], check=True)
            deadline = start + 3.0
            found = None
            while time.monotonic() < deadline and found is None:
                for at, frequency in arrivals[seen:]:
                    if abs(frequency - tone) < 60:
                        found = at
                        break
                time.sleep(0.005)
            if found is None:
                print(f"switch to {target}: no frame of its tone within 3 s")
            else:
                times.append((found - start) * 1000)
                print(f"switch to {target}: {times[-1]:.0f} ms")
            time.sleep(1.0)
    finally:
        process.terminate()
        process.wait(timeout=5)
    if times:
        print(f"switch time median {statistics.median(times):.0f} ms, "
              f"max {max(times):.0f} ms over {len(times)} switches")


if __name__ == "__main__":
    main()
