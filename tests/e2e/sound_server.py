"""A private PulseAudio server for end-to-end tests, with helpers that play a test tone
and keep the null sink busy.

Use the `sound_server` fixture (48 kHz stereo unless parametrized indirectly with a rate,
or a (rate, channels) pair), or `SoundServer` directly as a context manager. Everything
a server starts is stopped again on every exit path. Import the fixture into a test
module with `from .sound_server import sound_server`.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "env" / "sound-server"

SINK = "tovik_out"
MONITOR = SINK + ".monitor"


def tone(rate, seconds=1.0, frequency=440.0, left=0.6, right=0.2):
    """Interleaved stereo float32 samples of a sine, left and right at different
    amplitudes. A whole number of periods per second makes the tone loop seamlessly."""
    t = np.arange(int(round(rate * seconds))) / rate
    wave = np.sin(2 * np.pi * frequency * t)
    return np.stack([left * wave, right * wave], axis=1).astype("<f4")


class SoundServer:
    """One private PulseAudio with a null sink `tovik_out` as the default output."""

    def __init__(self, rate=48000, channels=2):
        self.rate = rate
        self.channels = channels
        self.dir = None
        self.env = None
        self._children = []

    def start(self):
        # A short path: the server's socket must fit a Unix socket address.
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-snd-"))
        result = subprocess.run(
            [str(SCRIPT), "start", str(self.dir), str(self.rate), str(self.channels)],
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
        return int((self.dir / "pulse.pid").read_text())

    def spawn(self, command, **kwargs):
        """Starts a client of this server in its own process group; stopped by stop()."""
        process = subprocess.Popen(command, env=self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self._children.append(process)
        return process

    def keep_busy(self, timeout=10):
        """A low-latency reader on the monitor, returned once audio reaches it.

        A freshly started PulseAudio delivers nothing to recordings for its first one or
        two seconds and then reports wrong latencies for a while; an idle null sink also
        lets a new recording wait up to two seconds for its first buffer. Waiting here
        until this reader gets data means later clients start on a settled server."""
        process = self.spawn(["parec", "--latency-msec=10", "--raw", "-d", MONITOR],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        flowing = threading.Event()

        def drain():
            while process.stdout.read1(65536):
                flowing.set()

        threading.Thread(target=drain, daemon=True).start()
        if not flowing.wait(timeout):
            raise RuntimeError(f"no audio reached a reader within {timeout} s")
        return process

    def play_tone(self, **tone_args):
        """Plays `tone(...)` at the sink's rate on the sink, looping until stopped."""
        path = self.dir / "tone.f32"
        tone(self.rate, **tone_args).tofile(path)
        loop = (f"while :; do cat '{path}'; done | exec pacat --playback --raw "
                f"--format=float32le --rate={self.rate} --channels=2 "
                f"--latency-msec=200 -d {SINK}")
        return self.spawn(["bash", "-c", loop], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)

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
def playing_servers():
    """`playing_servers(rate)`: a server of that rate, shared by a module's tests, with a
    busy reader attached and `tone()` playing. Tests must leave it running."""
    servers = {}

    def get(rate=48000):
        if rate not in servers:
            servers[rate] = SoundServer(rate).start()
            servers[rate].keep_busy()
            servers[rate].play_tone()
            time.sleep(0.2)  # the tone is in the mix
        return servers[rate]

    yield get
    for server in servers.values():
        server.stop()


@pytest.fixture
def sound_server(request):
    """A started SoundServer; `request.param` may give the rate or (rate, channels)."""
    param = getattr(request, "param", 48000)
    rate, channels = param if isinstance(param, tuple) else (param, 2)
    with SoundServer(rate, channels) as server:
        yield server
