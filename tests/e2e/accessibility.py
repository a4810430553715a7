"""A private accessibility session for end-to-end tests, benchmarks and the demo: a D-Bus
session with its own AT-SPI bus (scripts/env/accessibility) on a private display
(display.py), the call-page server (scripts/env/page-server) and a browser showing a call
page (scripts/env/chromium, scripts/env/firefox). Everything started here is stopped again
on every exit path.

Typical use in a test module:

    from .accessibility import accessibility, browsers, pages  # noqa: F401

`accessibility` is one session (display, buses, page server) per module; `browsers(url)`
opens a Chromium, `browsers(url, kind="firefox")` a Firefox, that the test's end closes;
`pages.set_state(host, state)` drives the roster of a page (see tests/e2e/pages/call.js
for the state format)."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit, urlunsplit

import pytest

from .display import Display, stop_process, wait_until

ROOT = Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "scripts" / "env"
PAGES = Path(__file__).resolve().parent / "pages"
MEET_HOST = "meet.google.com"
TEAMS_HOST = "teams.microsoft.com"


def read_environment_lines(text):
    environment = {}
    for line in text.splitlines():
        key, separator, value = line.partition("=")
        if separator:
            environment[key] = value
    return environment


class AccessibilityBus:
    """A private D-Bus session with an AT-SPI bus; accessibility on or off."""

    def __init__(self, display_env, enabled=True):
        # Short: the session bus socket lives inside.
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-a11y-"))
        result = subprocess.run([str(SCRIPTS / "accessibility"), "start", str(self.dir),
                                 "on" if enabled else "off"],
                                env=display_env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise RuntimeError("accessibility bus did not start: " + result.stderr)
        self.lines = read_environment_lines(result.stdout)
        self.env = dict(display_env, **self.lines)
        self.env.pop("AT_SPI_BUS_ADDRESS", None)

    def stop(self):
        subprocess.run([str(SCRIPTS / "accessibility"), "stop", str(self.dir)],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        shutil.rmtree(self.dir, ignore_errors=True)


class PageServer:
    """The HTTPS server of the call pages; set_state drives a page's roster."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tovik-pages-"))
        self.process = subprocess.Popen([str(SCRIPTS / "page-server"), str(PAGES), str(self.dir)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT="):
            self.stop()
            raise RuntimeError("page server did not start")
        self.port = int(line.strip().split("=", 1)[1])

    def set_state(self, host, state):
        """Replaces the roster state of the pages of `host` (they poll it every 200 ms)."""
        temporary = self.dir / f".{host}.json"
        temporary.write_text(json.dumps(state))
        temporary.replace(self.dir / f"{host}.json")

    @property
    def certificate(self):
        return self.dir / "page-server.crt"

    def clear_states(self):
        for host in (MEET_HOST, TEAMS_HOST):
            (self.dir / f"{host}.json").unlink(missing_ok=True)

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


BROWSERS = ("chromium", "firefox")


def page_url(url, port):
    """`url` with the page server's port on the call hosts: Firefox resolves the hosts to
    the loopback address only, so the port goes in the address."""
    parts = urlsplit(url)
    if parts.hostname not in (MEET_HOST, TEAMS_HOST) or parts.port is not None:
        return url
    return urlunsplit(parts._replace(netloc=f"{parts.hostname}:{port}"))


class Browser:
    """A running Chromium (scripts/env/chromium) or Firefox (scripts/env/firefox) showing
    one page, or for Firefox one tab per URL with the first in front."""

    def __init__(self, session, urls, flags=(), kind="chromium", env=None):
        self.session = session
        self.kind = kind
        self.stopped = False
        self.dir = Path(tempfile.mkdtemp(prefix=f"tovik-{kind}-"))
        script = str(SCRIPTS / kind)
        urls = [urls] if isinstance(urls, str) else list(urls)
        port = session.pages.port
        if kind == "chromium":
            assert len(urls) == 1, "a Chromium opens one page"
            command = [script, "start", str(self.dir), urls[0], str(port), *flags]
        else:
            command = [script, "start", str(self.dir), "--pages", str(port),
                       str(session.pages.certificate), *[page_url(url, port) for url in urls]]
        result = subprocess.run(command, env=env or session.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=90)
        if result.returncode != 0:
            self.stop()
            raise RuntimeError(f"{kind} did not start: " + result.stderr)
        self.pid = int(read_environment_lines(result.stdout)[f"{kind.upper()}_PID"])

    def window(self):
        """The browser's visible window (a search can fail while another window goes away:
        it is tried again for a while)."""
        found = []

        def search():
            found[:] = self.session.display.run("xdotool", "search", "--onlyvisible", "--pid",
                                                str(self.pid)).stdout.split()
            return bool(found)

        if not wait_until(search, 10, interval=0.2):
            raise AssertionError(f"{self.kind} {self.pid} shows no window")
        return int(found[0])

    def minimize(self):
        window = self.window()
        self.session.display.run("xdotool", "windowminimize", "--sync", str(window), check=True)
        self._minimized = window

    def restore(self):
        self.session.display.run("xdotool", "windowactivate", "--sync", str(self._minimized),
                                 check=True)

    def pause(self):
        """SIGSTOP to the browser process: it stops answering mid-request."""
        os.kill(self.pid, signal.SIGSTOP)
        self.stopped = True

    def resume(self):
        os.kill(self.pid, signal.SIGCONT)
        self.stopped = False

    def key(self, keys):
        """Sends keys to the browser's window (e.g. "ctrl+Page_Down" to switch tabs)."""
        self.session.display.run("xdotool", "key", "--window", str(self.window()), keys,
                                 check=True)

    def stop(self):
        if self.stopped:
            self.resume()
        subprocess.run([str(SCRIPTS / self.kind), "stop", str(self.dir)],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)


class AccessibilitySession:
    """Display + accessibility bus + page server. env: what a client of all of them needs."""

    def __init__(self):
        self.display = Display().start()
        try:
            self.bus = AccessibilityBus(self.display.env)
            self.pages = PageServer()
        except Exception:
            self.stop()
            raise
        self.env = self.bus.env

    def stop(self):
        for part in ("pages", "bus"):
            if hasattr(self, part):
                getattr(self, part).stop()
        self.display.stop()

    def client_env(self, base):
        """`base` (e.g. a sound server's environment) with this session's display and bus."""
        env = dict(base)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env["DISPLAY"] = self.display.name
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.lines["DBUS_SESSION_BUS_ADDRESS"]
        return env


@pytest.fixture(scope="module")
def accessibility():
    session = AccessibilitySession()
    try:
        yield session
    finally:
        session.stop()


@pytest.fixture
def pages(accessibility):
    """The session's page server; every roster state a test set is cleared after it."""
    yield accessibility.pages
    accessibility.pages.clear_states()


@pytest.fixture
def browsers(accessibility):
    """`browsers(url, *flags, kind="chromium")` opens a browser on the session (for Firefox,
    `url` may be a list: one tab each, the first in front); all closed after the test."""
    opened = []

    def open_browser(url, *flags, kind="chromium", env=None):
        browser = Browser(accessibility, url, flags, kind, env)
        opened.append(browser)
        return browser

    yield open_browser
    for browser in opened:
        browser.stop()


class SpeakerLines:
    """The speaker status lines of a running tovik-audio-tap --speakers, each with the
    monotonic time it was read; standard output is discarded."""

    def __init__(self, program, env, interval_ms=200):
        self.process = subprocess.Popen([str(program), "--speakers", str(interval_ms)], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, bufsize=0)
        self.lines = []  # (record, monotonic seconds)
        self.other = []  # stderr lines that are not JSON
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stderr:
            try:
                record = json.loads(raw)
            except ValueError:
                with self._lock:
                    self.other.append(raw)
                continue
            with self._lock:
                self.lines.append((record, time.monotonic()))

    def timed(self, kind=None, since=0.0):
        """(record, monotonic seconds when read) of the lines of `kind` read since `since`."""
        with self._lock:
            return [(r, at) for r, at in self.lines
                    if (kind is None or r.get("type") == kind) and at >= since]

    def records(self, kind=None, since=0.0):
        return [record for record, _ in self.timed(kind, since)]

    def wait_for(self, predicate, timeout=30, kind="speaker-state", since=0.0):
        """The first line of `kind` read after `since` for which predicate holds; fails
        the test when none comes within the timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for record in self.records(kind, since):
                if predicate(record):
                    return record
            time.sleep(0.05)
        recent = self.records(kind, since)[-3:]
        raise AssertionError(f"no matching {kind} line within {timeout} s; last: {recent}")

    def stop(self):
        status = stop_process(self.process, timeout=10)
        self._reader.join(timeout=5)
        self.process.stderr.close()
        return status


__all__ = ["AccessibilitySession", "AccessibilityBus", "Browser", "BROWSERS", "PageServer",
           "SpeakerLines", "accessibility", "browsers", "pages", "wait_until", "MEET_HOST",
           "TEAMS_HOST"]
