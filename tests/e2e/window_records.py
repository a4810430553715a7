"""Reading tovik-window-tap's standard output: segment records with their 17-byte
big-endian header, the fragments' sample counts, and decoding with FFmpeg's tools."""

import json
import struct
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

import numpy as np

HEADER = struct.Struct(">IBIq")  # length, type, sequence, wall-clock ms
TYPE_INIT = 0
TYPE_MEDIA = 1


@dataclass
class Record:
    type: int
    sequence: int
    wall_clock_ms: int
    payload: bytes


def parse_records(data):
    """Splits the stream into records; fails on a truncated or malformed one."""
    records, offset = [], 0
    while offset < len(data):
        assert offset + HEADER.size <= len(data), f"truncated header at {offset}"
        length, kind, sequence, wall = HEADER.unpack_from(data, offset)
        assert length >= 13, f"length {length} at {offset}"
        end = offset + 4 + length
        assert end <= len(data), f"truncated record at {offset}"
        records.append(Record(kind, sequence, wall, data[offset + HEADER.size:end]))
        offset = end
    return records


def boxes(data, offset=0, end=None):
    """(type, payload offset, end) of the MP4 boxes in data[offset:end]."""
    end = len(data) if end is None else end
    while offset + 8 <= end:
        size, kind = struct.unpack_from(">I4s", data, offset)
        header = 8
        if size == 1:
            size = struct.unpack_from(">Q", data, offset + 8)[0]
            header = 16
        elif size == 0:
            size = end - offset
        assert size >= header and offset + size <= end, f"bad box {kind} at {offset}"
        yield kind.decode("latin-1"), offset + header, offset + size
        offset += size


def sample_count(fragment):
    """Pictures the fragment holds: the sample counts of its moof/traf/trun boxes."""
    total = 0
    for kind, start, end in boxes(fragment):
        if kind != "moof":
            continue
        for kind2, start2, end2 in boxes(fragment, start, end):
            if kind2 != "traf":
                continue
            for kind3, start3, _ in boxes(fragment, start2, end2):
                if kind3 == "trun":
                    total += struct.unpack_from(">I", fragment, start3 + 4)[0]
    return total


def _with_file(data, action):
    with tempfile.TemporaryDirectory(prefix="tovik-mp4-") as directory:
        path = Path(directory) / "movie.mp4"
        path.write_bytes(data)
        return action(path)


@dataclass
class Frame:
    key_frame: bool
    pict_type: str
    seconds: float  # presentation time


def probe_frames(data):
    """Every picture FFmpeg decodes from the movie, in presentation order."""
    def run(path):
        out = subprocess.run(
            ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
             "frame=key_frame,pict_type,pts_time", "-of", "json", str(path)],
            capture_output=True, text=True, timeout=60, check=True).stdout
        return [Frame(f["key_frame"] == 1, f["pict_type"], float(f["pts_time"]))
                for f in json.loads(out)["frames"]]
    return _with_file(data, run)


def decode_rgb(data, width=192, height=108):
    """Every decoded picture, scaled down, as an array (pictures, height, width, 3)."""
    def run(path):
        raw = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", str(path), "-vf", f"scale={width}:{height}",
             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            capture_output=True, timeout=120, check=True).stdout
        return np.frombuffer(raw, np.uint8).reshape(-1, height, width, 3)
    return _with_file(data, run)


def colour_share(pictures, colour):
    """Per picture, the share of pixels close to a pure colour ("red", "green", "blue")."""
    channel = {"red": 0, "green": 1, "blue": 2}[colour]
    pixels = pictures.astype(np.int16)
    strong = pixels[..., channel] > 160
    others = [c for c in range(3) if c != channel]
    weak = (pixels[..., others[0]] < 90) & (pixels[..., others[1]] < 90)
    return (strong & weak).mean(axis=(1, 2))
