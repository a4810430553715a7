"""A private headless KDE Plasma session (scripts/env/kde-session) for the window tap's
tests: KWin, PipeWire and WirePlumber, run as an unprivileged user when the tests run as
root, with GTK test windows of chosen app ids (KWin's app id of a native GTK window is
its program name) and the desktop file that grants a program KWin's restricted
interfaces."""

import shutil
import subprocess
import tempfile
from pathlib import Path

from .display import stop_process
from .wayland import SESSION_USER, UserSession, user_prefix

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "env" / "kde-session"
WINDOW = Path(__file__).resolve().parent / "gtk_window.py"
GRANTED = "zkde_screencast_unstable_v1,org_kde_plasma_window_management"


def available():
    """Why a session cannot be started here, or None when it can."""
    for program in ("pipewire", "wireplumber", "dbus-daemon", "gdbus"):
        if shutil.which(program) is None:
            return f"{program} is not installed"
    if not Path("/usr/bin/kwin_wayland").exists():
        return "kwin_wayland is not installed"
    if not Path("/usr/bin/python3").exists():
        return "/usr/bin/python3 is missing"
    if user_prefix() is None:
        return "setpriv is missing: cannot leave root for the session"
    return None


class KdeSession(UserSession):
    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-kde-"))
        self.session = self.dir / "s"
        self.prefix = user_prefix()
        self.env = None
        self.clients = []

    def start(self):
        self.dir.chmod(0o755)
        out = subprocess.run([str(SCRIPT), "start", str(self.session), SESSION_USER],
                             capture_output=True, text=True, timeout=90)
        if out.returncode != 0:
            raise RuntimeError(f"the KDE session did not start: {out.stderr[-2000:]}")
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin"}
        for line in out.stdout.splitlines():
            key, _, value = line.partition("=")
            self.env[key] = value
        return self

    @property
    def applications(self):
        return Path(self.env["XDG_DATA_HOME"]) / "applications"

    def desktop_file(self, app_id, name):
        (self.applications / f"{app_id}.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName={name}\nExec=true\n")

    def grant(self, program):
        """Grants the program at this path KWin's window casts and window list, as the
        installed desktop file does; KWin reads it at the program's next connection."""
        (self.applications / "tovik-window-tap.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=tovik window tap\nNoDisplay=true\n"
            f"Exec={program}\nX-KDE-Wayland-Interfaces={GRANTED}\n")

    def open_window(self, app_id, color, title="test window", size="640x480", animate=0,
                    close_after=None):
        """A native Wayland GTK window with this app id, running once mapped (KWin has
        activated it by then, or does so a few ms later)."""
        command = [*self.prefix, "env", "NO_AT_BRIDGE=1", "GDK_BACKEND=wayland",
                   "/usr/bin/python3", str(self.program(WINDOW)), "--app-id", app_id,
                   "--title", title, "--size", size, "--color", color, "--animate", str(animate)]
        if close_after is not None:
            command += ["--close-after", str(close_after)]
        process = subprocess.Popen(command, env=self.env, cwd=self.dir,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        self.clients.append(process)
        assert process.stdout.readline().strip() == "mapped", f"{app_id} was never mapped"
        return process

    def close_windows(self):
        for client in self.clients:
            stop_process(client)
        self.clients = []

    def pid_of(self, service):
        return int((self.session / f"{service}.pid").read_text())

    def stop(self):
        self.close_windows()
        subprocess.run([str(SCRIPT), "stop", str(self.session)], timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
