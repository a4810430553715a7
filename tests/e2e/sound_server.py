"""A private sound server for end-to-end tests, PulseAudio or PipeWire (with WirePlumber
and pipewire-pulse), with helpers that play a test tone and keep the null sink busy.

Use the `sound_server` fixture (PulseAudio, 48 kHz stereo unless parametrized indirectly
with a kind from KINDS, a rate, or a (rate, channels) pair), or `SoundServer` directly as
a context manager. Everything a server starts is stopped again on every exit path. Import
the fixture into a test module with `from .sound_server import sound_server`.

A lab room for the microphone (`SoundServer(channels=1)`, then `add_room()`): the far side
plays into the mono default sink `tovik_out` (`play(samples)`); the echo path loops its
monitor into the mono null sink `tovik_room` (ROOM) with a latency and a gain;
`play_voice(samples)` plays the user's voice into the room directly; the microphone
`tovik_mic` (MICROPHONE), a real source that is not a monitor, records the room and is the
default source. `set_room_latency(ms)` reloads the echo path mid-run; `add_room(
headset=True)` leaves the echo path out. The `lab_room` fixture gives one per kind.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import wave
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "env" / "sound-server"

SINK = "tovik_out"
MONITOR = SINK + ".monitor"
ROOM = "tovik_room"
MICROPHONE = "tovik_mic"
KINDS = ("pulseaudio", "pipewire")


def tone(rate, seconds=1.0, frequency=440.0, left=0.6, right=0.2):
    """Interleaved stereo float32 samples of a sine, left and right at different
    amplitudes. A whole number of periods per second makes the tone loop seamlessly."""
    t = np.arange(int(round(rate * seconds))) / rate
    wave = np.sin(2 * np.pi * frequency * t)
    return np.stack([left * wave, right * wave], axis=1).astype("<f4")


class SoundServer:
    """One private sound server of a kind from KINDS with a null sink `tovik_out` as the
    default output. `env` holds PULSE_SERVER for PulseAudio clients and, on PipeWire,
    PIPEWIRE_RUNTIME_DIR for PipeWire's own tools."""

    def __init__(self, rate=48000, channels=2, kind="pulseaudio"):
        assert kind in KINDS, kind
        self.rate = rate
        self.channels = channels
        self.kind = kind
        self.dir = None
        self.env = None
        self._children = []

    def start(self):
        # A short path: the server's socket must fit a Unix socket address.
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-snd-"))
        result = subprocess.run(
            [str(SCRIPT), "start", str(self.dir), str(self.rate), str(self.channels),
             "--kind", self.kind],
            capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError("sound server did not start: " + result.stderr)
        self.env = dict(os.environ)
        for line in result.stdout.splitlines():
            key, _, value = line.partition("=")
            self.env[key] = value
        return self

    @property
    def pid(self):
        """The process that serves PulseAudio clients: pulseaudio or pipewire-pulse."""
        name = "pulse" if self.kind == "pulseaudio" else "pipewire-pulse"
        return int((self.dir / f"{name}.pid").read_text())

    def spawn(self, command, **kwargs):
        """Starts a client of this server in its own process group; stopped by stop()."""
        process = subprocess.Popen(command, env=self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self._children.append(process)
        return process

    def keep_busy(self, timeout=10, source=MONITOR):
        """A low-latency reader on the monitor, returned once audio reaches it.

        A freshly started PulseAudio delivers nothing to recordings for its first one or
        two seconds and then reports wrong latencies for a while; an idle null sink also
        lets a new recording wait up to two seconds for its first buffer. Waiting here
        until this reader gets data means later clients start on a settled server."""
        process = self.spawn(["parec", "--latency-msec=10", "--raw", "-d", source],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        flowing = threading.Event()

        def drain():
            while process.stdout.read1(65536):
                flowing.set()

        threading.Thread(target=drain, daemon=True).start()
        if not flowing.wait(timeout):
            raise RuntimeError(f"no audio reached a reader within {timeout} s")
        return process

    def play_tone(self, sink=SINK, rate=None, **tone_args):
        """Plays `tone(...)` at `rate` (default: the server's) on `sink`, looping until
        stopped. With `sink=None` the player names no sink: it plays into the default
        sink and the server moves it along when the default changes."""
        rate = rate or self.rate
        path = self.dir / f"tone-{len(self._children)}.f32"
        tone(rate, **tone_args).tofile(path)
        device = f" -d {sink}" if sink else ""
        loop = (f"while :; do cat '{path}'; done | exec pacat --playback --raw "
                f"--format=float32le --rate={rate} --channels=2 --latency-msec=200{device}")
        return self.spawn(["bash", "-c", loop], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)

    def add_microphone(self, frequency=1000, name="tovik_mic", seconds=60):
        """A fake microphone playing a sine of `frequency` Hz (amplitude 0.5 on PipeWire),
        made the default source. PulseAudio has a module for it; PipeWire has none, so
        pw-cat plays a file of `seconds` as a node of the source class."""
        if self.kind == "pulseaudio":
            loaded = self.pactl("load-module", "module-sine-source", f"source_name={name}",
                                "rate=48000", f"frequency={int(frequency)}")
            assert loaded.returncode == 0, loaded.stderr
        else:
            path = self.dir / f"{name}.wav"
            t = np.arange(48000 * seconds) / 48000
            with wave.open(str(path), "wb") as file:
                file.setnchannels(1)
                file.setsampwidth(2)
                file.setframerate(48000)
                file.writeframes((16384 * np.sin(2 * np.pi * frequency * t)).astype("<i2"))
            properties = f'{{ media.class = "Audio/Source" node.name = "{name}" }}'
            self.spawn(["pw-cat", "--playback", "-P", properties, str(path)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            assert wait_until(lambda: name in self.pactl("list", "short", "sources").stdout, 5)
        assert self.pactl("set-default-source", name).returncode == 0
        assert wait_until(lambda: self.pactl("get-default-source").stdout.strip() == name, 5)

    def add_room(self, latency_ms=40, gain=0.398, headset=False, fixed_rate=False):
        """The lab room (see the module's doc); the server must be mono. `gain` is a linear
        factor of the echo path (0.398: -8 dB); `fixed_rate` keeps PulseAudio's loopback
        from adjusting its rate (its echo's delay then never drifts)."""
        command = [str(SCRIPT), "room", str(self.dir), "--latency", str(int(latency_ms)),
                   "--gain", str(gain)] + (["--headset"] if headset else []) + (
                       ["--fixed-rate"] if fixed_rate else [])
        result = subprocess.run(command, capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError("lab room not built: " + result.stderr)
        return self

    def set_room_latency(self, latency_ms):
        """Reloads the echo path with another latency, the room's delay changing mid-run."""
        result = subprocess.run([str(SCRIPT), "room-latency", str(self.dir),
                                 str(int(latency_ms))],
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise RuntimeError("echo path not reloaded: " + result.stderr)

    def play(self, samples, sink=SINK, loop=True, latency_ms=100):
        """Plays mono float samples at 48 kHz on `sink` (the far side's by default), looping
        until stopped unless `loop` is false. Returns the player's process."""
        path = self.dir / f"play-{len(self._children)}.f32"
        np.asarray(samples, dtype="<f4").tofile(path)
        source = f"while :; do cat '{path}'; done" if loop else f"cat '{path}'"
        command = (f"{source} | exec pacat --playback --raw --format=float32le --rate=48000 "
                   f"--channels=1 --latency-msec={int(latency_ms)} -d {sink}")
        return self.spawn(["bash", "-c", command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)

    def play_voice(self, samples, loop=True):
        """Plays the user's voice into the room: the microphone hears it, the far side not."""
        return self.play(samples, sink=ROOM, loop=loop)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True,
                              text=True, timeout=10)

    def stop(self):
        for process in reversed(self._children):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self._children.clear()
        if self.dir is not None:
            subprocess.run([str(SCRIPT), "stop", str(self.dir)], timeout=30)
            shutil.rmtree(self.dir, ignore_errors=True)  # made by us: also the tone file
            self.dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def wait_until(predicate, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


@pytest.fixture(scope="module")
def playing_servers(request):
    """`playing_servers(rate)`: a server of that rate, shared by a module's tests, with a
    busy reader attached and `tone()` playing. Tests must leave it running. The kind is
    PulseAudio unless parametrized indirectly with one from KINDS."""
    kind = getattr(request, "param", "pulseaudio")
    servers = {}

    def get(rate=48000):
        if rate not in servers:
            servers[rate] = SoundServer(rate, kind=kind).start()
            servers[rate].keep_busy()
            servers[rate].play_tone()
            time.sleep(0.2)  # the tone is in the mix
        return servers[rate]

    yield get
    for server in servers.values():
        server.stop()


@pytest.fixture(scope="module")
def lab_room(request):
    """A mono server of the kind `request.param` (PulseAudio by default) with the lab room
    at 40 ms and -8 dB and a busy reader on the far side's monitor, shared by a module's
    tests: a test that changes the room (latency, default source, players) puts it back."""
    with SoundServer(48000, 1, getattr(request, "param", "pulseaudio")) as server:
        server.keep_busy()
        server.add_room()
        yield server


@pytest.fixture
def sound_server(request):
    """A started SoundServer; `request.param` may give the kind, the rate or
    (rate, channels)."""
    param = getattr(request, "param", 48000)
    kind = param if isinstance(param, str) else "pulseaudio"
    param = 48000 if isinstance(param, str) else param
    rate, channels = param if isinstance(param, tuple) else (param, 2)
    with SoundServer(rate, channels, kind) as server:
        yield server
