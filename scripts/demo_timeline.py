#!/usr/bin/python3
"""Draws a tovik-record recording on one wall-clock axis and prints the lanes it drew.

    demo_timeline.py --movie MP4 --events JSONL [--speakers VTT] --out PNG

MP4     the recording: its sound is decoded for the waveform, its video's key frames (one
        per segment of the window tap) are the video lane.
JSONL   MP4.events.jsonl: the helpers' lines with the Unix ms each arrived, and the
        recording's start (time 0 of the file) as {"from":"tovik-record","recording":
        "started"}.
VTT     MP4.speakers.vtt: who spoke when, in times from the start of the file.

Lanes: "audio" (waveform envelope per 20 ms), "window" (which application was in front,
pauses hatched, other events as red lines), "video" (one tick per key frame) and, with
--speakers, "speakers" (one row per person, a bar for each cue). Prints "lanes: <names>"
and one summary line per lane.
"""

import argparse
from datetime import datetime, timezone
import json
import re
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

RATE = 48000
CUE_TIMES = re.compile(r"^(\d+):(\d\d):(\d\d)\.(\d\d\d) --> (\d+):(\d\d):(\d\d)\.(\d\d\d)")


def read_events(path):
    """(start of the file in Unix ms, [(arrival ms, helper, line object)])."""
    start, lines = None, []
    for text in open(path, encoding="utf-8"):
        record = json.loads(text)
        if record.get("from") == "tovik-record" and record.get("recording") == "started":
            start = record["ms"]
        elif "line" in record:
            lines.append((record["ms"], record["from"], record["line"]))
    if start is None:
        sys.exit(f"{path}: no start of the recording")
    return start, lines


def read_audio(movie):
    """The recording's sound as 48 kHz mono float samples from the start of the file."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-map", "0:a:0?", "-f", "f32le",
                             "-ac", "1", "-ar", str(RATE), "-"], capture_output=True, timeout=300)
    if result.returncode != 0:
        sys.exit(f"{movie}: the sound cannot be decoded: {result.stderr.decode(errors='replace')}")
    return np.frombuffer(result.stdout, dtype="<f4")


def read_key_frames(movie):
    """Times in seconds from the start of the file of the video's key frames."""
    result = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts_time,flags", "-of", "csv=p=0", movie],
                            capture_output=True, text=True, timeout=300)
    times = []
    for line in result.stdout.split():
        fields = line.split(",")
        if len(fields) >= 2 and "K" in fields[1]:
            times.append(float(fields[0]))
    return times


def read_cues(path):
    """[(start s, end s, text)] of a WebVTT file."""
    cues, lines = [], open(path, encoding="utf-8").read().splitlines()
    for i, line in enumerate(lines):
        match = CUE_TIMES.match(line)
        if match and i + 1 < len(lines):
            h1, m1, s1, ms1, h2, m2, s2, ms2 = (int(x) for x in match.groups())
            cues.append((h1 * 3600 + m1 * 60 + s1 + ms1 / 1000,
                         h2 * 3600 + m2 * 60 + s2 + ms2 / 1000, lines[i + 1]))
    return cues


def spans(stamped, key, end):
    """Consecutive spans (start, end, line) between lines that carry key; the last one runs
    until end."""
    marks = [(time, line) for time, line in stamped if key in line]
    return [(time, max(marks[i + 1][0] if i + 1 < len(marks) else end, time), line)
            for i, (time, line) in enumerate(marks)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--movie", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--speakers")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    start_ms, lines = read_events(args.events)
    audio = read_audio(args.movie)
    keys = read_key_frames(args.movie)
    cues = read_cues(args.speakers) if args.speakers else []
    # Window events on the file's time line (seconds from its start).
    window = [((ms - start_ms) / 1000, line) for ms, helper, line in lines
              if helper == "tovik-window-tap"]
    end = max([len(audio) / RATE] + keys[-1:] + [t for t, _ in window] + [c[1] for c in cues])

    lanes = ["audio", "window", "video"] + (["speakers"] if args.speakers else [])
    ratios = [2.5, 1, 1, 1.5][:len(lanes)]
    figure, axes = plt.subplots(len(lanes), 1, sharex=True, figsize=(12, 1.6 * sum(ratios)),
                                gridspec_kw={"height_ratios": ratios})
    summary = []

    # audio: the envelope of every 20 ms.
    ax = axes[0]
    step = RATE // 50
    frames = len(audio) // step
    if frames:
        blocks = audio[:frames * step].reshape(frames, step)
        starts = np.arange(frames) * 0.02
        ax.fill_between(np.repeat(starts, 2) + np.tile([0, 0.02], frames),
                        np.repeat(blocks.min(axis=1), 2), np.repeat(blocks.max(axis=1), 2),
                        color="tab:blue", linewidth=0)
        summary.append(f"audio: {len(audio) / RATE:.2f} s, peak {float(np.max(np.abs(audio))):.3f}")
    else:
        summary.append("audio: none")
    ax.set_ylabel("audio")
    ax.set_ylim(-1.05, 1.05)

    # window: which application was in front, from the event lines' arrival times.
    ax = axes[1]
    apps, switches, pauses = [], 0, 0
    for begin, stop, line in spans(window, "app", end):
        name, app = line.get("event", ""), line.get("app", "")
        paused = name == "paused"
        switches += name == "switched"
        pauses += paused
        if app not in apps:
            apps.append(app)
        colour = "lightgrey" if paused else plt.cm.tab10(apps.index(app) % 10)
        ax.broken_barh([(begin, stop - begin)], (0.1, 0.8), facecolors=colour, edgecolor="black",
                       linewidth=0.5, hatch="//" if paused else None)
        ax.text(begin + 0.05, 0.5, f"paused: {app}" if paused else app, va="center", fontsize=8,
                clip_on=True)
    for time, line in window:
        if "app" not in line:
            ax.axvline(time, color="red", linewidth=1)
            ax.text(time - 0.05, 1.12, line.get("event", "?"), color="red", fontsize=7,
                    va="center", ha="right")
    ax.set_ylim(0, 1.25)
    ax.set_ylabel("window")
    ax.set_yticks([])
    summary.append(f"window: {switches} switches, {pauses} pauses, applications: "
                   + (", ".join(apps) or "none"))

    # video: one tick per key frame (each segment of the window tap starts with one).
    ax = axes[2]
    if keys:
        ax.eventplot(keys, lineoffsets=0.5, linelengths=0.8, color="tab:green")
    ax.set_ylabel("video")
    ax.set_yticks([])
    summary.append(f"video: {len(keys)} key frames")

    # speakers: who spoke when, one row per name in order of first speaking.
    if args.speakers:
        ax = axes[3]
        names = []
        for begin, stop, name in cues:
            if name not in names:
                names.append(name)
            row = names.index(name)
            ax.broken_barh([(begin, stop - begin)], (row + 0.15, 0.7),
                           facecolors=plt.cm.tab10(row % 10))
        ax.set_yticks([row + 0.5 for row in range(len(names))], names, fontsize=8)
        ax.set_ylim(0, max(len(names), 1))
        ax.set_ylabel("speakers")
        spoke = ", ".join(f"{name} {sum(b - a for a, b, n in cues if n == name):.1f} s"
                          for name in names)
        calls = sorted({line.get("app") for _, helper, line in lines
                        if helper == "tovik-audio-tap" and line.get("type") == "speaker-state"
                        and line.get("app")})
        summary.append(f"speakers: {len(cues)} cues, calls seen: {', '.join(calls) or 'none'}, "
                       f"who spoke: {spoke or 'nobody'}")

    axes[-1].set_xlabel("seconds since the start of the recording, "
                        + datetime.fromtimestamp(start_ms / 1000, timezone.utc)
                        .strftime("%Y-%m-%d %H:%M:%S.%f")[:-3] + " UTC")
    axes[-1].set_xlim(0, max(end, 0.1))
    figure.suptitle("tovik-record: audio, frontmost window, video"
                    + (" and speakers" if args.speakers else "") + " on one wall-clock axis")
    figure.tight_layout()
    figure.savefig(args.out, dpi=100)
    print("lanes: " + ", ".join(lanes))
    for line in summary:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
