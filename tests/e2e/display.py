"""A private X display (Xvfb + openbox, through scripts/env/display) and test windows of
chosen WM_CLASS and colour on it."""

import os
import select
import signal
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BIN = Path(os.environ.get("TOVIK_BUILD_DIR", ROOT / "build")) / "bin"
DISPLAY_SCRIPT = ROOT / "scripts" / "env" / "display"
SOLID_WINDOW = BIN / "solid_window"


def wait_until(predicate, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def stop_process(process, timeout=5):
    """SIGTERM, then SIGKILL when it has not ended within timeout seconds; its status."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def process_ended(pid):
    """Whether the process of that pid has ended (gone, or a zombie not yet reaped)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


class Display:
    """A running private display. env is os.environ with DISPLAY pointing at it. size:
    the screen in pixels, (width, height); None for the script's 1920x1080."""

    def __init__(self, size=None):
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-display-"))
        self.size = size
        self.windows = []
        self.env = None
        self.name = None

    def start(self):
        command = [str(DISPLAY_SCRIPT), "start", str(self.dir)]
        if self.size is not None:
            command.append(f"{self.size[0]}x{self.size[1]}")
        result = subprocess.run(command,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        if result.returncode != 0:
            raise RuntimeError(f"display did not start: {result.stderr}")
        self.name = result.stdout.strip().split("=", 1)[1]
        self.env = dict(os.environ, DISPLAY=self.name)
        return self

    def stop(self):
        self.close_windows()
        subprocess.run([str(DISPLAY_SCRIPT), "stop", str(self.dir)], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=30)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def open_window(self, wm_class, color=None, size=(640, 480), animate=None):
        """Maps a solid window and waits until the window manager manages it; returns it."""
        command = [str(SOLID_WINDOW), "--class", wm_class, "--size", f"{size[0]}x{size[1]}"]
        if color is not None:
            command += ["--color", color]
        if animate is not None:
            command += ["--animate", str(animate)]
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # It prints its id once the window manager has mapped it.
        ready, _, _ = select.select([process.stdout], [], [], 10)
        line = process.stdout.readline() if ready else ""
        if not line.strip():
            process.kill()
            process.wait()
            raise RuntimeError(f"{wm_class} was never mapped")
        window = TestWindow(self, process, int(line))
        self.windows.append(window)
        assert wait_until(lambda: window.id in self.client_list(), 10), \
            f"{wm_class} was never managed"
        return window

    def set_resources(self, text):
        """Replaces the root window's RESOURCE_MANAGER (what xrdb keeps there)."""
        self.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                 text, check=True)

    def kill_server(self):
        """Ends the X server at once (SIGKILL), as a crash would; returns the
        time.monotonic() of the kill. Its clients lose their connections. The lock and
        socket files it leaves are removed once it has gone."""
        pid = int((self.dir / "xvfb.pid").read_text())
        killed_at = time.monotonic()
        os.kill(pid, signal.SIGKILL)
        number = self.name.lstrip(":")
        wait_until(lambda: process_ended(pid), 5)
        Path(f"/tmp/.X{number}-lock").unlink(missing_ok=True)
        Path(f"/tmp/.X11-unix/X{number}").unlink(missing_ok=True)
        return killed_at

    def close_windows(self):
        for window in self.windows:
            window.close()
        self.windows = []

    def client_list(self):
        out = self.run("xprop", "-root", "_NET_CLIENT_LIST").stdout
        return [int(word.rstrip(","), 16) for word in out.split() if word.startswith("0x")]

    def active_window(self):
        out = self.run("xprop", "-root", "_NET_ACTIVE_WINDOW").stdout
        words = [word for word in out.split() if word.startswith("0x")]
        return int(words[0], 16) if words else 0

    def activate(self, *windows):
        """Activates the windows in turn, in one xdotool run (so quickly one after the
        other), returning when the last one is active."""
        command = ["xdotool"]
        for window in windows:
            command += ["windowactivate", "--sync", str(window.id)]
        self.run(*command, check=True)

    def run(self, *command, check=False):
        return subprocess.run(list(command), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=30, check=check)


class TestWindow:
    __test__ = False  # not a pytest test class

    def __init__(self, display, process, window_id):
        self.display = display
        self.process = process
        self.id = window_id

    def close(self):
        stop_process(self.process)
        self.process.stdout.close()


@pytest.fixture(scope="module")
def display():
    """One private display for a test module; each test closes its own windows."""
    with Display() as started:
        yield started


@pytest.fixture
def screen(display):
    """The module's display, with every window a test opened closed again after it."""
    yield display
    display.close_windows()
