"""A private headless GNOME session (scripts/env/gnome-session) for the window tap's
tests: Mutter, PipeWire, the accessibility bus and a virtual keyboard, run as an
unprivileged user when the tests run as root, with GTK test windows of chosen app ids
placed in systemd-like scopes the way GNOME starts applications."""

import itertools
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from .display import stop_process
from .wayland import SESSION_USER, UserSession, user_prefix

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "env" / "gnome-session"
WINDOW = Path(__file__).resolve().parent / "gtk_window.py"
# The cgroup hierarchies an app scope is made in (this machine mixes v1 and v2).
CGROUP_ROOTS = [Path("/sys/fs/cgroup/systemd"), Path("/sys/fs/cgroup/unified"),
                Path("/sys/fs/cgroup")]
_scope_numbers = itertools.count(1000)
# Applies a scale to the (only) monitor in its current mode, until Mutter stops.
_SET_SCALE = """
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def call(method, args=None):
    return bus.call_sync("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                         "org.gnome.Mutter.DisplayConfig", method, args, None,
                         Gio.DBusCallFlags.NONE, 5000, None)
serial, monitors, _, _ = call("GetCurrentState").unpack()
connector = monitors[0][0][0]
mode = next(m[0] for m in monitors[0][1] if m[6].get("is-current"))
config = [(0, 0, float(sys.argv[1]), 0, True, [(connector, mode, {})])]
call("ApplyMonitorsConfig", GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, config, {})))
"""


def available():
    """Why a session cannot be started here, or None when it can."""
    for program in ("mutter", "pipewire", "wireplumber", "dbus-daemon"):
        if shutil.which(program) is None:
            return f"{program} is not installed"
    if not Path("/usr/bin/python3").exists():
        return "/usr/bin/python3 is missing"
    if user_prefix() is None:
        return "setpriv is missing: cannot leave root for the session"
    return None


def _cgroup_roots():
    return [root for root in CGROUP_ROOTS if (root / "cgroup.procs").exists()
            and os.access(root, os.W_OK)][:2]


class GnomeSession(UserSession):
    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-gnome-"))
        self.session = self.dir / "s"
        self.prefix = user_prefix()
        self.env = None
        self.clients = []
        self.scopes = []

    def start(self):
        self.dir.chmod(0o755)
        out = subprocess.run([str(SCRIPT), "start", str(self.session), SESSION_USER],
                             capture_output=True, text=True, timeout=90)
        if out.returncode != 0:
            raise RuntimeError(f"the GNOME session did not start: {out.stderr[-2000:]}")
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin"}
        for line in out.stdout.splitlines():
            key, _, value = line.partition("=")
            self.env[key] = value
        return self

    def desktop_file(self, app_id, name):
        applications = Path(self.env["XDG_DATA_HOME"]) / "applications"
        (applications / f"{app_id}.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName={name}\nExec=true\n")

    def open_window(self, app_id, color, title="test window", size="640x480", animate=0,
                    resize_to=None, close_after=None, accessible=True, until_active=False):
        """A GTK window in an app-gnome-<app_id>-<n>.scope, running once mapped (with
        until_active, once Mutter has also given it the focus, for a tap that starts on it
        and must find a window in front: focus comes a moment after the map); with
        resize_to ("WxH") it takes that size when sent SIGUSR1, with close_after (s) it
        closes itself that long after it was mapped; not accessible, it stays off the
        accessibility bus (as many applications do)."""
        scope = f"app-gnome-{app_id}-{next(_scope_numbers)}.scope"
        dirs = []
        for root in _cgroup_roots():
            (root / scope).mkdir(exist_ok=True)
            dirs.append(root / scope)
        self.scopes.extend(dirs)
        enter = "".join(f'echo $$ > "{d}/cgroup.procs"; ' for d in dirs)
        command = [*self.prefix, "/usr/bin/python3", str(self.program(WINDOW)), "--app-id", app_id,
                   "--title", title, "--size", size, "--color", color, "--animate", str(animate)]
        if resize_to:
            command += ["--resize-to", resize_to]
        if close_after is not None:
            command += ["--close-after", str(close_after)]
        if not accessible:
            command = ["env", "NO_AT_BRIDGE=1", *command]
        process = subprocess.Popen(
            ["sh", "-c", enter + 'exec "$@"', "sh", *command], env=self.env, cwd=self.dir,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.clients.append(process)
        assert process.stdout.readline().strip() == "mapped", f"{app_id} was never mapped"
        if until_active:
            # A reader of its own: readline() may already hold the line in its buffer.
            line = []
            reader = threading.Thread(target=lambda: line.append(process.stdout.readline()),
                                      daemon=True)
            reader.start()
            reader.join(timeout=10)
            assert line and line[0].strip() == "active", f"{app_id} never got the focus"
        return process

    def set_scale(self, scale):
        """Shows the virtual monitor at this scale (HiDPI at 2: 1920x1080 pixels are
        960x540 logical ones) through Mutter's DisplayConfig, as the display settings do."""
        subprocess.run([*self.prefix, "/usr/bin/python3", "-c", _SET_SCALE, str(scale)],
                       env=self.env, cwd=self.dir, check=True, timeout=30)

    def refuse_screen_cast(self, refused):
        """Makes the session bus refuse (or allow again) every call that creates a Mutter
        screen-cast session, the way a policy of the bus answers: AccessDenied. Returns
        once the bus answers the new way."""
        policy = self.session / "policy.d" / "refuse-screen-cast.conf"
        if refused:
            policy.write_text(
                '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                '<busconfig><policy context="default">'
                '<deny send_destination="org.gnome.Mutter.ScreenCast"'
                ' send_interface="org.gnome.Mutter.ScreenCast" send_member="CreateSession"/>'
                '</policy></busconfig>\n')
        else:
            policy.unlink(missing_ok=True)
        os.kill(int((self.session / "session-bus.pid").read_text()), signal.SIGHUP)

        def answers_as_asked():
            # The session this creates ends with gdbus's connection.
            out = subprocess.run(
                [*self.prefix, "gdbus", "call", "--session", "--timeout", "5",
                 "--dest", "org.gnome.Mutter.ScreenCast",
                 "--object-path", "/org/gnome/Mutter/ScreenCast",
                 "--method", "org.gnome.Mutter.ScreenCast.CreateSession", "{}"],
                env=self.env, cwd=self.dir, capture_output=True, text=True, timeout=10)
            return ("AccessDenied" in out.stderr) == refused

        deadline = time.monotonic() + 10
        while not answers_as_asked():
            assert time.monotonic() < deadline, "the session bus did not take the new policy"
            time.sleep(0.1)

    def close_windows(self):
        for client in self.clients:
            stop_process(client)
        self.clients = []
        for scope in self.scopes:
            try:
                scope.rmdir()
            except OSError:
                pass
        self.scopes = []

    def stop(self):
        self.close_windows()
        subprocess.run([str(SCRIPT), "stop", str(self.session)], timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
