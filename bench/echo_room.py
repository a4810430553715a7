#!/usr/bin/python3
"""tovik-record's echo remover in the lab room (scripts/env/sound-server room), side by side
with the sound server's own canceller (module-echo-cancel, WebRTC method, gain control
off) on the same room and the same signals, on PulseAudio and PipeWire in interleaved
rounds; nothing is pinned.

Each run: a mono server with the lab room (echo path 40 ms, -8 dB) and module-echo-cancel
loaded with the room's microphone as its source_master and the far side's sink as its
sink_master. The far side (espeak-ng en-us, low pitch) plays into the canceller's sink,
which passes it on to the far side's sink unchanged: so the server's canceller has its
reference, the output tap records the same sound from that sink's monitor, and the room
hears it. The user's voice (en-gb+f4) plays into the room directly. Schedule, in seconds
of the far side's player:
   0-10 far side alone     10-15 the voice alone     15-21 both
  21-33 far side alone; at 22 the echo path is reloaded with 120 ms
Recorded at once: `tovik-audio-tap --timestamps` and `tovik-audio-tap --microphone
--timestamps` (as tovik-record runs them; their records kept in the order they arrived)
and the server canceller's source (parec). The taps' records go through the very
remover tovik-record uses, in arrival order (build/bin/echo_replay), before any encoding.

Figures, for each canceller (the schedule placed on the taps' capture clock by the far
side's onset in the output tap; the server canceller's recording lined up with the
microphone by cross-correlation over the voice alone):
  ERLE       microphone over output energy, far side alone, 2-9.5 s (the voice's player
             may start some 30 ms before its 10 s)
  converged  from the start until every 250 ms window with echo (above -60 dBFS) stays
             20 dB down, up to 9.5 s (the same rule as build/bin/echo_bench)
  reconv     the same from the delay change at 22 s up to 33 s
  alone      the voice kept, 10.5-15 s: output energy over the voice's as the room
             delivered it (the voice played, lined up with the microphone by
             cross-correlation; how well it matches the microphone there is printed as
             "voice match", the microphone minus it against it)
  double     the same, 15.5-20.75 s, with the far side's echo in the microphone
  floor      the microphone's level before anything plays (the lab room is digital: no
             noise but the 16-bit rounding of PulseAudio's null sinks), and the ERLE
             that the best fixed linear filter fitted to each 500 ms of the far side
             alone reaches, 2-9.5 s (the echo path's own limit for a linear canceller:
             PulseAudio's loopback keeps adjusting its rate, so its delay drifts)
  cpu        the remover's CPU time per second of sound (echo_replay's own thread)

    bench/echo_room.py [rounds, default 3] [--fixed-rate]
        (TOVIK_BUILD_DIR, default build; KINDS="pulseaudio pipewire"). --fixed-rate keeps
        PulseAudio's loopback at its rate (scripts/env/sound-server room --fixed-rate): the
        same room without the drift, to tell the room's limit from the canceller's.
Goals: ERLE >= 30 dB on both servers and never below the server's canceller; the voice
within 3 dB alone and 6 dB in double talk; re-converged within 2 s.
"""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tests.e2e.display import BIN, wait_until  # noqa: E402
from tests.e2e.sound_server import ROOM, SINK, SoundServer  # noqa: E402
from tests.e2e.test_record_microphone import FAR_TEXT, VOICE_TEXT, espeak  # noqa: E402

RATE = 48000
RECORD_BYTES = 8 + 960 * 4
CLEANED = np.dtype([("ms", "<i8"), ("samples", "<f4", 960), ("voice", "u1")])
TAPPED = np.dtype([("ms", ">i8"), ("samples", "<f4", 960)])
AEC_SOURCE = "tovik_aec"
AEC_SINK = "tovik_aec_sink"
CHANGE_AT = 22.0
END = 33.0
# Gain control off; the rest as each server sets its WebRTC canceller up by default.
AEC_ARGS = {"pulseaudio": "analog_gain_control=0 digital_gain_control=0",
            "pipewire": "webrtc.gain_control=false"}


def signals():
    far = espeak("en-us", FAR_TEXT, 0.1, END)
    far[10 * RATE:15 * RATE] = 0
    voice = np.zeros_like(far)
    voice[10 * RATE:21 * RATE] = espeak("en-gb+f4", VOICE_TEXT, 0.05, 11)
    return far, voice


class Reader:
    """Reads a child's stdout on a thread: whole tap records into a shared arrival list
    (tagged), or everything as it comes."""

    def __init__(self, process, tag=None, arrivals=None, lock=None):
        self.process, self.tag, self.arrivals, self.lock = process, tag, arrivals, lock
        self.data = bytearray()
        self.records = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        stream = self.process.stdout
        while True:
            chunk = stream.read(RECORD_BYTES) if self.tag else stream.read1(65536)
            if not chunk or (self.tag and len(chunk) < RECORD_BYTES):
                return
            if self.tag:
                with self.lock:
                    self.arrivals.append(self.tag + chunk)
                self.records += 1
            else:
                self.data += chunk


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def record_run(kind, far, voice, work, fixed_rate=False):
    """(arrivals, the server canceller's output) of one run."""
    with SoundServer(RATE, 1, kind) as server:
        server.keep_busy()
        server.add_room(latency_ms=40, fixed_rate=fixed_rate)
        loaded = server.pactl(
            "load-module", "module-echo-cancel", f"source_name={AEC_SOURCE}",
            f"sink_name={AEC_SINK}", "source_master=tovik_mic", f"sink_master={SINK}",
            "aec_method=webrtc", f"rate={RATE}", "channels=1",
            f'aec_args="{AEC_ARGS[kind]}"')
        assert loaded.returncode == 0, loaded.stderr
        # The taps record the defaults: the far side's sink and the room's microphone.
        assert server.pactl("set-default-sink", SINK).returncode == 0
        assert server.pactl("set-default-source", "tovik_mic").returncode == 0
        arrivals, lock = [], threading.Lock()
        taps = []
        for tag, extra in ((b"R", []), (b"M", ["--microphone"])):
            process = server.spawn([str(BIN / "tovik-audio-tap"), *extra, "--timestamps"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            taps.append(Reader(process, tag, arrivals, lock))
        aec = Reader(server.spawn(["parec", "-d", AEC_SOURCE, "--raw", "--format=float32le",
                                   f"--rate={RATE}", "--channels=1", "--latency-msec=20"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
        if not wait_until(lambda: all(t.records > 10 for t in taps) and len(aec.data) > 0, 20):
            raise RuntimeError("the taps or the canceller's source gave nothing")
        time.sleep(1.0)  # a stretch of silence before the far side: the room's floor
        started = time.monotonic()
        players = [server.play(far, sink=AEC_SINK, loop=False), server.play_voice(voice, loop=False)]
        time.sleep(max(0.0, started + CHANGE_AT - time.monotonic()))
        server.set_room_latency(120)
        time.sleep(max(0.0, started + END + 1.0 - time.monotonic()))
        for process in [t.process for t in taps] + [aec.process] + players:
            stop(process)
        for reader in taps + [aec]:
            reader.thread.join(timeout=10)
        with lock:
            taken = b"".join(arrivals)
        return taken, np.frombuffer(bytes(aec.data), dtype="<f4").astype(float)


def replay(arrivals, work):
    path = work / "arrivals.bin"
    path.write_bytes(arrivals)
    with open(path, "rb") as stdin:
        result = subprocess.run([str(BIN / "echo_replay")], stdin=stdin, capture_output=True,
                                timeout=300)
    assert result.returncode == 0, result.stderr
    cpu = float(result.stderr.decode().split("CPU")[1].split("%")[0])
    return np.frombuffer(result.stdout, dtype=CLEANED), cpu


def energy_db(x):
    return 10 * np.log10(np.mean(np.asarray(x) ** 2) + 1e-20)


def lag_of(signal, template, lo, hi):
    """The shift s maximizing the correlation of signal[s + n] with template[n], s in
    [lo, hi)."""
    n = len(template)
    lo, hi = max(lo, 0), min(hi, len(signal) - n)
    size = 1 << int(np.ceil(np.log2(hi - lo + 2 * n)))
    part = signal[lo:hi + n]
    correlation = np.fft.irfft(np.fft.rfft(part, size) * np.conj(np.fft.rfft(template, size)), size)
    return lo + int(np.argmax(correlation[:hi - lo]))


def settled_after(microphone, out, start, end):
    """Seconds from `start` until every later 250 ms window up to `end` with echo above
    -60 dBFS is at least 20 dB quieter in `out` (indices in samples)."""
    window = RATE // 4
    settled = start
    for at in range(start, end - window + 1, window):
        level = energy_db(microphone[at:at + window])
        if level < -60:
            continue
        if level - energy_db(out[at:at + window]) < 20:
            settled = at + window
    return (settled - start) / RATE


def linear_floor(microphone, played, start, end):
    """The ERLE that the best fixed linear filter (64 taps around the echo's delay, fitted
    by least squares to each 500 ms on its own) reaches on the far side alone: what a
    linear canceller can do at most in a room whose path drifts (PulseAudio's loopback
    adjusts its rate all along). `played` is the output tap's sound back to back, which
    the microphone's own sample line follows within a few ms."""
    window, taps, left = RATE // 2, 64, 16
    heard = residual = 0.0
    for at in range(start, end - window + 1, window):
        part = microphone[at:at + window]
        lo = max(at - RATE // 5, 0)
        shift = at - lag_of(played, part, lo, at + RATE // 5)  # the echo's delay there
        base = at - shift + left
        if base - taps < 0 or base + window > len(played):
            continue
        X = np.stack([played[base - j:base - j + window] for j in range(taps)], axis=1)
        weights, *_ = np.linalg.lstsq(X, part, rcond=None)
        heard += float(np.sum(part ** 2))
        residual += float(np.sum((part - X @ weights) ** 2))
    return 10 * np.log10(heard / max(residual, 1e-30))


def line_up(arrivals, aec, voice, work):
    """The microphone, the remover's and the server's outputs and the voice as the room
    delivered it, on the microphone's sample line, with the schedule's origin there."""
    records = np.frombuffer(arrivals, dtype=np.dtype([("tag", "S1"), ("ms", ">i8"),
                                                      ("samples", "<f4", 960)]))
    reference = records[records["tag"] == b"R"]
    microphone = records[records["tag"] == b"M"]
    cleaned, cpu = replay(arrivals, work)
    assert len(cleaned) == len(microphone) and \
        np.array_equal(cleaned["ms"], microphone["ms"].astype(np.int64)), "frames lost"
    gaps = int(np.count_nonzero(np.abs(np.diff(microphone["ms"].astype(np.int64)) - 20) > 5))
    mic = microphone["samples"].reshape(-1).astype(float)
    ours = cleaned["samples"].reshape(-1).astype(float)
    # The far side's first sound in the output tap, placed on the microphone's sample line.
    played = reference["samples"].reshape(-1)
    first = int(np.argmax(np.abs(played) > 1e-3))
    far_ms = int(reference["ms"][first // 960]) + (first % 960) / 48
    origin = int(round((far_ms - int(microphone["ms"][0])) * 48))
    at = lambda seconds: origin + int(seconds * RATE)  # noqa: E731
    # The voice as the room delivered it, and the server canceller's output, lined up with
    # the microphone over the voice alone.
    alone = slice(at(10.5), at(15))
    template = voice[int(10.5 * RATE):15 * RATE]
    shift = lag_of(mic, template, alone.start - RATE // 2, alone.start + RATE // 2)
    delivered = np.zeros_like(mic)
    begin = shift - int(10.5 * RATE)
    source = voice[max(0, -begin):len(mic) - begin]
    delivered[max(0, begin):max(0, begin) + len(source)] = source
    match = energy_db(mic[alone] - delivered[alone]) - energy_db(delivered[alone])
    aec_shift = lag_of(aec, mic[alone], 0, len(aec) - (alone.stop - alone.start)) - alone.start
    server = np.zeros_like(mic)
    lo = max(0, -aec_shift)
    piece = aec[lo + aec_shift:lo + aec_shift + len(mic) - lo]
    server[lo:lo + len(piece)] = piece
    # The output tap's sound on its own line, its start where its capture time says.
    lead = int(round((int(reference["ms"][0]) - int(microphone["ms"][0])) * 48))
    line = np.zeros(len(mic) + RATE)
    piece = played.astype(float)[max(0, -lead):len(line) - max(0, lead)]
    line[max(0, lead):max(0, lead) + len(piece)] = piece
    return {"mic": mic, "ours": ours, "server": server, "delivered": delivered,
            "played": line, "origin": origin, "gaps": gaps, "cpu": cpu, "match": match}


def measure(kind, far, voice, work, fixed_rate=False):
    lined = line_up(*record_run(kind, far, voice, work, fixed_rate), voice, work)
    mic, delivered, origin = lined["mic"], lined["delivered"], lined["origin"]
    at = lambda seconds: origin + int(seconds * RATE)  # noqa: E731
    alone = slice(at(10.5), at(15))
    # The far side alone up to 9.5 s: the voice's player starts apart from the far side's,
    # up to some 30 ms before its 10 s.
    echo = slice(at(2), at(9.5))
    before = mic[max(0, origin - RATE):max(0, origin - RATE // 10)]
    result = {"gaps": lined["gaps"], "match": lined["match"], "cpu": lined["cpu"],
              "echo_dbfs": energy_db(mic[echo]), "silence_dbfs": energy_db(before),
              "linear": linear_floor(mic, lined["played"], echo.start, echo.stop)}
    for name in ("ours", "server"):
        out = lined[name]
        result[name] = {
            "erle": energy_db(mic[echo]) - energy_db(out[echo]),
            "converged": settled_after(mic, out, at(0), at(9.5)),
            "reconv": settled_after(mic, out, at(CHANGE_AT), at(END)),
            "alone": energy_db(out[alone]) - energy_db(delivered[alone]),
            "double": energy_db(out[at(15.5):at(20.75)]) - energy_db(delivered[at(15.5):at(20.75)]),
        }
    return result


def line(name, figures):
    return (f"  {name:7} ERLE {figures['erle']:5.1f} dB  converged {figures['converged']:4.2f} s  "
            f"reconv {figures['reconv']:4.2f} s  alone {figures['alone']:+5.1f} dB  "
            f"double {figures['double']:+5.1f} dB")


def main():
    arguments = sys.argv[1:]
    fixed_rate = "--fixed-rate" in arguments
    arguments = [a for a in arguments if a != "--fixed-rate"]
    rounds = int(arguments[0]) if arguments else 3
    kinds = os.environ.get("KINDS", "pulseaudio pipewire").split()
    far, voice = signals()
    results = {kind: [] for kind in kinds}
    work = Path(tempfile.mkdtemp(prefix="tovik-echo-room-"))
    try:
        for round_ in range(rounds):
            for kind in kinds:
                load = os.getloadavg()[0]
                r = measure(kind, far, voice, work, fixed_rate)
                results[kind].append(r)
                silence = ("digital silence" if r["silence_dbfs"] < -140
                           else f"{r['silence_dbfs']:.1f} dBFS")
                print(f"{kind} round {round_ + 1} (load average {load:.1f}): echo "
                      f"{r['echo_dbfs']:.1f} dBFS, before it {silence}, best linear filter "
                      f"{r['linear']:.1f} dB, voice match {r['match']:.1f} dB, microphone "
                      f"gaps {r['gaps']}, remover CPU {r['cpu']:.2f} % of one core", flush=True)
                print(line("remover", r["ours"]), flush=True)
                print(line("server", r["server"]), flush=True)
    finally:
        subprocess.run(["rm", "-rf", str(work)])
    print(f"medians over {rounds} rounds (load average now {os.getloadavg()[0]:.1f}):")
    for kind, runs in results.items():
        print(kind)
        for name in ("ours", "server"):
            figures = {key: statistics.median(r[name][key] for r in runs) for key in runs[0][name]}
            print(line("remover" if name == "ours" else "server", figures))
        linear = statistics.median(r["linear"] for r in runs)
        print(f"  the room's floor: the best linear filter per 500 ms reaches {linear:.1f} dB")
        below = sum(r["ours"]["erle"] < r["server"]["erle"] for r in runs)
        print(f"  the remover's ERLE below the server's in {below} of {len(runs)} rounds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
