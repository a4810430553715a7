#!/usr/bin/python3
"""What a recording of text_window shows, for window_peer.sh.

Decodes the recording (an MP4) with ffmpeg, reads the picture number stamped in each
picture (text_scene.h) and compares every EVERY-th picture with the lossless picture of
that number, which `text_window --reference` draws. Prints one JSON object: pictures
decoded, distinct picture numbers, pictures whose stamp did not read back, and the SSIM
of the compared pictures against their reference (luma, and all planes weighed by size as
ffmpeg's ssim filter does; 8x8 windows every 4 pixels as x264 and ffmpeg compute it),
averaged over the time each picture is shown: a recording at a variable rate shows a
picture until the next one, one at a constant rate repeats it. The reference is converted
to I420 as libyuv does (BT.601, limited range).

    scene_quality.py TEXT_WINDOW SCENE LINES RECORDING [EVERY]
"""
import json
import subprocess
import sys

import numpy as np

WIDTH, HEIGHT = 1920, 1080
CELLS, CELL, MARGIN = 20, 12, 6  # the stamp, as text_scene.h draws it


def read_stamp(luma):
    left = WIDTH - MARGIN - CELLS * CELL
    y = MARGIN + CELL // 2
    bits = 0
    for i in range(CELLS):
        x = left + i * CELL + CELL // 2
        if luma[y - 2:y + 2, x - 2:x + 2].mean() > 128:
            bits |= 1 << i
    value = bits & 0xFFFF
    check = ((value & 15) + ((value >> 4) & 15) + ((value >> 8) & 15) + (value >> 12)) & 15
    return value if (bits >> 16) == check else None


def ssim(a, b):
    a = a.astype(np.float64)
    b = b.astype(np.float64)
    h, w = a.shape[0] // 4 * 4, a.shape[1] // 4 * 4
    a, b = a[:h, :w], b[:h, :w]

    def blocks(x):
        return x.reshape(h // 4, 4, w // 4, 4).sum(axis=(1, 3))

    def windows(x):
        return x[:-1, :-1] + x[1:, :-1] + x[:-1, 1:] + x[1:, 1:]

    s1, s2 = windows(blocks(a)), windows(blocks(b))
    ss, s12 = windows(blocks(a * a + b * b)), windows(blocks(a * b))
    c1 = .01 * .01 * 255 * 255 * 64
    c2 = .03 * .03 * 255 * 255 * 64 * 63
    variances = ss * 64 - s1 * s1 - s2 * s2
    covariance = s12 * 64 - s1 * s2
    return float(np.mean((2 * s1 * s2 + c1) * (2 * covariance + c2) /
                         ((s1 * s1 + s2 * s2 + c1) * (variances + c2))))


def to_i420(bgrx):
    pixels = bgrx.reshape(HEIGHT, WIDTH, 4).astype(np.int32)
    b, g, r = pixels[..., 0], pixels[..., 1], pixels[..., 2]
    y = (66 * r + 129 * g + 25 * b + 0x1080) >> 8

    def half(x):
        return (x.reshape(HEIGHT // 2, 2, WIDTH // 2, 2).sum(axis=(1, 3)) + 2) >> 2

    r2, g2, b2 = half(r), half(g), half(b)
    u = (112 * b2 - 74 * g2 - 38 * r2 + 0x8080) >> 8
    v = (112 * r2 - 94 * g2 - 18 * b2 + 0x8080) >> 8
    return y, u, v


def display_times(recording):
    """How long each picture is shown, in presentation order (the last one as long as the
    one before it)."""
    lines = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "packet=pts_time", "-of", "csv=p=0", recording],
        check=True, capture_output=True, text=True).stdout.split()
    times = sorted(float(t) for t in lines if t not in ("", "N/A"))
    durations = [b - a for a, b in zip(times, times[1:])]
    return durations + durations[-1:] if durations else [1.0] * len(times)


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    text_window, scene, lines, recording = sys.argv[1:5]
    every = int(sys.argv[5]) if len(sys.argv) == 6 else 10
    durations = display_times(recording)
    decoder = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-i", recording, "-f", "rawvideo", "-pix_fmt", "yuv420p",
         "-fps_mode", "passthrough", "-enc_time_base", "-1", "-"], stdout=subprocess.PIPE)
    reference = subprocess.Popen(
        [text_window, "--scene", scene, "--lines", lines, "--reference"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    luma_size, chroma_size = WIDTH * HEIGHT, WIDTH * HEIGHT // 4
    pictures, unreadable, numbers = 0, 0, set()
    ssim_y, ssim_all, weights = [], [], []
    while True:
        data = decoder.stdout.read(luma_size + 2 * chroma_size)
        if len(data) < luma_size + 2 * chroma_size:
            break
        frame = np.frombuffer(data, dtype=np.uint8)
        luma = frame[:luma_size].reshape(HEIGHT, WIDTH)
        number = read_stamp(luma)
        if number is None:
            unreadable += 1
        else:
            numbers.add(number)
        if number is not None and pictures % every == 0:
            reference.stdin.write(f"{number}\n".encode())
            reference.stdin.flush()
            y, u, v = to_i420(np.frombuffer(reference.stdout.read(WIDTH * HEIGHT * 4),
                                            dtype=np.uint8))
            u_got = frame[luma_size:luma_size + chroma_size].reshape(HEIGHT // 2, WIDTH // 2)
            v_got = frame[luma_size + chroma_size:].reshape(HEIGHT // 2, WIDTH // 2)
            planes = [ssim(luma, y), ssim(u_got, u), ssim(v_got, v)]
            ssim_y.append(planes[0])
            ssim_all.append((4 * planes[0] + planes[1] + planes[2]) / 6)
            weights.append(durations[pictures] if pictures < len(durations) else 0)
        pictures += 1
    decoder.wait()
    reference.stdin.close()
    reference.wait()
    print(json.dumps({
        "pictures": pictures,
        "distinct": len(numbers),
        "unreadable": unreadable,
        "compared": len(ssim_y),
        "ssim_y": float(np.average(ssim_y, weights=weights)) if sum(weights) > 0 else None,
        "ssim_all": float(np.average(ssim_all, weights=weights)) if sum(weights) > 0 else None,
    }))


if __name__ == "__main__":
    main()
