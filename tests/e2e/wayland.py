"""A private headless Wayland session: sway (wlroots, no GPU) with Xwayland, run as an
unprivileged user because sway refuses to run as root."""

import os
import pwd
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

from .display import process_ended, stop_process, wait_until

# Who runs the session and its clients when the tests run as root.
SESSION_USER = "nobody"


def user_prefix():
    """The command prefix that runs a program as the session's user (none when the tests
    do not run as root); None when that user cannot be entered."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        return None
    user = pwd.getpwnam(SESSION_USER)
    return ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]


def available():
    """Why a session cannot be started here, or None when it can."""
    for program in ("sway", "Xwayland"):
        if shutil.which(program) is None:
            return f"{program} is not installed"
    if user_prefix() is None:
        return "setpriv is missing: cannot leave root for sway"
    return None


class UserSession:
    """What a private session run as SESSION_USER gives its clients: copies of programs
    that user can run and clients started as that user. Needs dir, prefix, env and
    clients."""

    def program(self, path):
        """A copy of the program that the session's user can run wherever the build
        lies (a checkout under /root is closed to it)."""
        copy = self.dir / "bin" / Path(path).name
        copy.parent.mkdir(exist_ok=True)
        if not copy.exists():
            shutil.copy(path, copy)
            copy.parent.chmod(0o755)
            copy.chmod(0o755)
        return copy

    def popen(self, command, env=None, **kwargs):
        """Starts a client of the session as its user (with the session's env unless
        given another), in the session's folder; stopped with the session."""
        process = subprocess.Popen([*self.prefix, *map(str, command)], env=env or self.env,
                                   cwd=self.dir, stdin=subprocess.DEVNULL, **kwargs)
        self.clients.append(process)
        return process


class SwaySession(UserSession):
    """A running headless sway with Xwayland. env: what a client of the session has
    (WAYLAND_DISPLAY, DISPLAY of its Xwayland, XDG_RUNTIME_DIR, session type and
    desktop); prefix: the command prefix that runs a program as the session's user."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-wayland-"))
        self.prefix = user_prefix()
        self.process = None
        self._log = None
        self.env = None
        self.clients = []

    def start(self):
        runtime = self.dir / "runtime"
        runtime.mkdir()
        (self.dir / "config").write_text(
            "output HEADLESS-1 mode 1920x1080@60Hz\n"
            "xwayland enable\n"
            # Xwayland's display is chosen by sway; this tells it once the socket exists.
            f"exec sh -c 'printf %s \"$DISPLAY\" > {self.dir}/display'\n")
        if self.prefix:
            user = pwd.getpwnam(SESSION_USER)
            subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", str(self.dir)],
                           check=True)
        runtime.chmod(0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("WAYLAND_", "XDG_", "WLR_")) and key != "DISPLAY"}
        env.update(HOME=str(self.dir), XDG_RUNTIME_DIR=str(runtime), WLR_BACKENDS="headless",
                   WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        self._log = open(self.dir / "sway.log", "w")
        self.process = subprocess.Popen(
            [*self.prefix, "sway", "-c", str(self.dir / "config")], env=env, cwd=self.dir,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log)
        display_file = self.dir / "display"
        if not wait_until(lambda: display_file.exists() and display_file.read_text()
                          or self.process.poll() is not None, 15):
            self.stop()
            raise RuntimeError("sway did not start in 15 s")
        if self.process.poll() is not None:
            log = (self.dir / "sway.log").read_text()
            self.stop()
            raise RuntimeError(f"sway ended at start: {log[-2000:]}")
        sockets = sorted(runtime.glob("wayland-*[0-9]"))
        self.env = dict(env, WAYLAND_DISPLAY=sockets[0].name, DISPLAY=display_file.read_text(),
                        XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway")
        return self

    def stop(self):
        for client in self.clients:
            stop_process(client)
        # Xwayland is sway's child and ends with it; whatever lingers is ended here.
        children = _children(self.process.pid) if self.process is not None else []
        status = stop_process(self.process) if self.process is not None else None
        for child in children:
            if not wait_until(lambda: process_ended(child), 5):
                os.kill(child, signal.SIGKILL)
                wait_until(lambda: process_ended(child), 5)
        # sway removes Xwayland's lock and socket when it ends in order; not when killed.
        if self.env and status == -signal.SIGKILL:
            number = self.env["DISPLAY"].lstrip(":")
            Path(f"/tmp/.X{number}-lock").unlink(missing_ok=True)
            Path(f"/tmp/.X11-unix/X{number}").unlink(missing_ok=True)
        if self._log is not None:
            self._log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def _children(pid):
    children = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            children += [int(word) for word in (task / "children").read_text().split()]
        except (FileNotFoundError, ProcessLookupError):
            pass
    return children
