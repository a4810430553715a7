#!/usr/bin/python3
"""Draws the demo's recordings on one wall-clock axis and prints the lanes it drew.

    demo_timeline.py --audio FRAMES --segments RECORDS --events LOG --event-times TIMES
                     [--speakers AUDIO_LOG] --out PNG

FRAMES   tovik-audio-tap --timestamps output: records of an 8-byte big-endian capture
         time (Unix ms) and 960 little-endian float32 samples.
RECORDS  tovik-window-tap output: records of a 17-byte big-endian header (length, type,
         sequence, wall-clock Unix ms) and their payload.
LOG      the window tap's stderr lines as written; TIMES holds the Unix ms at which each
         of those lines arrived, one per line, in the same order.
AUDIO_LOG the audio tap's stderr lines; its "speaker-state" lines (each with the poll's
         wall-clock "t") give the speakers lane.

Lanes: "audio" (waveform envelope per 20 ms frame), "window" (which application was in
front, pauses hatched, other events as red lines), "video" (one tick per media segment
record) and, with --speakers, "speakers" (one row per participant heard speaking, a bar
from each poll that named them to the next poll). Prints "lanes: <names>" and one summary
line per lane.
"""

import argparse
from datetime import datetime, timezone
import json
import struct
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

AUDIO_RECORD = 8 + 960 * 4
SEGMENT_HEADER = struct.Struct(">IBIq")  # length, type, sequence, wall-clock ms
TYPE_MEDIA = 1


def read_audio(path):
    """(capture ms per frame, samples per frame as a 2-D array)."""
    data = open(path, "rb").read()
    if len(data) % AUDIO_RECORD:
        sys.exit(f"{path}: {len(data)} bytes are not whole {AUDIO_RECORD}-byte records")
    count = len(data) // AUDIO_RECORD
    records = np.frombuffer(data, dtype=np.uint8).reshape(count, AUDIO_RECORD)
    times = records[:, :8].copy().view(">i8").ravel().astype(np.int64)
    samples = records[:, 8:].copy().view("<f4").reshape(count, 960)
    return times, samples


def read_segments(path):
    """Wall-clock ms of every media segment record."""
    data = open(path, "rb").read()
    times, offset = [], 0
    while offset < len(data):
        if offset + SEGMENT_HEADER.size > len(data):
            sys.exit(f"{path}: truncated record header at byte {offset}")
        length, kind, _, wall = SEGMENT_HEADER.unpack_from(data, offset)
        if length < 13 or offset + 4 + length > len(data):
            sys.exit(f"{path}: bad record at byte {offset}")
        if kind == TYPE_MEDIA:
            times.append(wall)
        offset += 4 + length
    return times


def read_stamped_lines(log_path, times_path):
    """(arrival ms, parsed JSON object) of every JSON line of the log."""
    lines = open(log_path, encoding="utf-8", errors="replace").read().splitlines()
    times = [int(word) for word in open(times_path).read().split()]
    if len(times) != len(lines):
        sys.exit(f"{times_path}: {len(times)} arrival times for {len(lines)} lines of {log_path}")
    stamped = []
    for time, line in zip(times, lines):
        try:
            value = json.loads(line)
        except json.JSONDecodeError:
            continue
        if isinstance(value, dict):
            stamped.append((time, value))
    return stamped


def read_speaker_states(path):
    """(poll ms, speaker-state line) of every speaker-state line of the audio tap's log."""
    states = []
    for line in open(path, encoding="utf-8", errors="replace").read().splitlines():
        try:
            value = json.loads(line)
        except json.JSONDecodeError:
            continue
        if isinstance(value, dict) and value.get("type") == "speaker-state" and \
                isinstance(value.get("t"), int):
            states.append((value["t"], value))
    return states


def speaking_spans(states, end_ms):
    """{name: [(start, stop)]}: each poll that names a speaker holds until the next poll."""
    result = {}
    for i, (time, line) in enumerate(states):
        stop = states[i + 1][0] if i + 1 < len(states) else end_ms
        for name in line.get("speaking") or []:
            if isinstance(name, str):
                result.setdefault(name, []).append((time, max(stop, time)))
    return result


def spans(stamped, key, end_ms):
    """Consecutive spans (start, end, line) between lines that carry key; the last one
    runs until end_ms."""
    marks = [(time, line) for time, line in stamped if key in line]
    result = []
    for i, (time, line) in enumerate(marks):
        stop = marks[i + 1][0] if i + 1 < len(marks) else end_ms
        result.append((time, max(stop, time), line))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--audio", required=True)
    parser.add_argument("--segments", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--event-times", required=True)
    parser.add_argument("--speakers")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    audio_times, audio = read_audio(args.audio)
    segment_times = read_segments(args.segments)
    events = read_stamped_lines(args.events, args.event_times)
    states = read_speaker_states(args.speakers) if args.speakers else []

    every = list(audio_times[:1]) + list(audio_times[-1:]) + segment_times[:1] + \
        segment_times[-1:] + [t for t, _ in events] + [t for t, _ in states[:1]]
    if not every:
        sys.exit("nothing was recorded")
    origin = int(min(every))
    end_ms = max(max(every), int(audio_times[-1]) + 20 if len(audio_times) else 0)

    def seconds(ms):
        return (np.asarray(ms, dtype=np.float64) - origin) / 1000.0

    lanes = ["audio", "window", "video"] + (["speakers"] if args.speakers else [])
    ratios = [2.5, 1, 1, 1.5][:len(lanes)]
    figure, axes = plt.subplots(len(lanes), 1, sharex=True, figsize=(12, 1.6 * sum(ratios)),
                                gridspec_kw={"height_ratios": ratios})
    summary = []

    # audio: the envelope of each 20 ms frame at its capture time.
    ax = axes[0]
    if len(audio_times):
        starts = seconds(audio_times)
        ax.fill_between(np.repeat(starts, 2) + np.tile([0, 0.02], len(starts)),
                        np.repeat(audio.min(axis=1), 2), np.repeat(audio.max(axis=1), 2),
                        color="tab:blue", linewidth=0, step=None)
        peak = float(np.max(np.abs(audio)))
        summary.append(f"audio: {len(audio_times)} frames, {audio.size / 48000:.2f} s, "
                       f"peak {peak:.3f}")
    else:
        summary.append("audio: no frames")
    ax.set_ylabel("audio")
    ax.set_ylim(-1.05, 1.05)

    # window: which application was in front, from the event lines' arrival times.
    ax = axes[1]
    apps = []
    switches = pauses = 0
    for start, stop, line in spans(events, "app", end_ms):
        name = line.get("event", "")
        app = line.get("app", "")
        paused = name == "paused"
        switches += name == "switched"
        pauses += paused
        if app not in apps:
            apps.append(app)
        colour = "lightgrey" if paused else plt.cm.tab10(apps.index(app) % 10)
        ax.broken_barh([(seconds(start), (stop - start) / 1000.0)], (0.1, 0.8),
                       facecolors=colour, edgecolor="black", linewidth=0.5,
                       hatch="//" if paused else None)
        label = f"paused: {app}" if paused else app
        ax.text(seconds(start) + 0.05, 0.5, label, va="center", fontsize=8, clip_on=True)
    for time, line in events:
        if "app" not in line:
            ax.axvline(seconds(time), color="red", linewidth=1)
            ax.text(seconds(time) - 0.05, 1.12, line.get("event", "?"), color="red",
                    fontsize=7, va="center", ha="right")
    ax.set_ylim(0, 1.25)
    ax.set_ylabel("window")
    ax.set_yticks([])
    summary.append(f"window: {switches} switches, {pauses} pauses, applications: "
                   + (", ".join(apps) or "none"))

    # video: one tick per media segment record at its wall-clock time.
    ax = axes[2]
    if segment_times:
        ax.eventplot(seconds(segment_times), lineoffsets=0.5, linelengths=0.8, color="tab:green")
    ax.set_ylabel("video")
    ax.set_yticks([])
    summary.append(f"video: {len(segment_times)} media segments")

    # speakers: who spoke when, one row per name in order of first speaking.
    if args.speakers:
        ax = axes[3]
        # Polls before the first frame or segment are drawn from the axis start.
        talk = speaking_spans([(max(t, origin), line) for t, line in states], end_ms)
        names = list(talk)
        for row, name in enumerate(names):
            ax.broken_barh([(seconds(start), (stop - start) / 1000.0) for start, stop in talk[name]],
                           (row + 0.15, 0.7), facecolors=plt.cm.tab10(row % 10))
        ax.set_yticks([row + 0.5 for row in range(len(names))], names, fontsize=8)
        ax.set_ylim(0, max(len(names), 1))
        ax.set_ylabel("speakers")
        apps = sorted({line.get("app") for _, line in states if line.get("app")})
        spoke = ", ".join(f"{name} {sum(b - a for a, b in talk[name]) / 1000:.1f} s"
                          for name in names)
        summary.append(f"speakers: {len(states)} polls, calls seen: {', '.join(apps) or 'none'}, "
                       f"who spoke: {spoke or 'nobody'}")

    axes[-1].set_xlabel("seconds on the wall clock since "
                        + datetime.fromtimestamp(origin / 1000, timezone.utc)
                        .strftime("%Y-%m-%d %H:%M:%S.%f")[:-3] + " UTC")
    axes[-1].set_xlim(0, (end_ms - origin) / 1000.0)
    figure.suptitle("tovik demo: audio, frontmost window, video"
                    + (" and speakers" if args.speakers else "") + " on one wall-clock axis")
    figure.tight_layout()
    figure.savefig(args.out, dpi=100)
    print("lanes: " + ", ".join(lanes))
    for line in summary:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
