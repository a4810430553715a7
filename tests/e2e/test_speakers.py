"""tovik-audio-tap --speakers against Chromium and Firefox on a private accessibility bus:
the state and roster lines for the Meet-like and the Teams-like call page through a
call's window states, in both browsers; then, in Chromium, from a Meet call to a Teams
meeting in the same browser, without accessibility, across a restart of the buses, at an
accessibility bus given by address, and with a browser that stops answering. Firefox's
own cases are in test_speakers_firefox.py."""

import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from urllib.parse import quote

import pytest

from .accessibility import (BROWSERS, MEET_HOST, TEAMS_HOST, AccessibilityBus,  # noqa: F401
                            SpeakerLines, accessibility, browsers, pages)
from .display import BIN
from .sound_server import sound_server  # noqa: F401

TAP = BIN / "tovik-audio-tap"
MEET_URL = "https://meet.google.com/abc-defg-hij"
TEAMS_URL = "https://teams.microsoft.com/v2/"
# Chromium starts slowly on a busy machine, and builds its page tree after that.
SLOW = 90

pytestmark = pytest.mark.skipif(not TAP.exists() or shutil.which("chromium") is None,
                                reason=f"{TAP} is not built or chromium is not installed")

STATE_MEMBERS = {"type", "t", "app", "ok", "window_state", "speaking", "self_excluded"}


def browser_kinds():
    """Both browsers; Firefox's cases are skipped where firefox-esr is not installed."""
    return [pytest.param(kind, marks=pytest.mark.skipif(
        shutil.which("firefox-esr") is None, reason="firefox-esr is not installed"))
        if kind == "firefox" else kind for kind in BROWSERS]


def assert_nothing_wrong_before(tap, until, speaking, roster):
    """Until the first full read, a browser that has only begun to show its page (a fresh
    Firefox answers its first requests without classes) may give no speaker and no roster,
    never a wrong one."""
    for record in tap.records("speaker-state"):
        if record["t"] <= until and record["ok"]:
            assert record["speaking"] == speaking, record
    for record in tap.records("speaker-roster"):
        if record["t"] <= until:
            assert record["participants"] == roster, record


def participant(name, muted, role=None):
    return {"name": name, "muted": muted, "role": role}


@pytest.fixture
def start_tap(sound_server, accessibility):  # noqa: F811
    """`start_tap(env=None)`: tovik-audio-tap --speakers 200 on the test's sound server and,
    unless another environment is given, the module's accessibility session. Each tap
    must end with status 0 on SIGTERM."""
    started = []

    def start(env=None):
        lines = SpeakerLines(TAP, env or accessibility.client_env(sound_server.env), 200)
        started.append(lines)
        return lines

    yield start
    for lines in started:
        assert lines.stop() == 0
        assert lines.other == [], "standard error carried something other than JSON lines"


def in_state(app, window_state, **members):
    def matches(record):
        return (record["app"] == app and record["window_state"] == window_state and
                all(record[key] == value for key, value in members.items()))
    return matches


@pytest.mark.parametrize("setting", ["no bus at all", "accessibility switched off"])
def test_without_accessibility_every_poll_reports_no_access(sound_server, start_tap,  # noqa: F811
                                                            setting):
    env = dict(sound_server.env)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY"):
        env.pop(name, None)
    bus = None
    if setting == "accessibility switched off":
        bus = AccessibilityBus(env, enabled=False)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.lines["DBUS_SESSION_BUS_ADDRESS"]
    try:
        tap = start_tap(env)
        tap.wait_for(lambda record: True)
        time.sleep(2)
        states = tap.records("speaker-state")
        assert len(states) >= 5
        for record in states:
            assert set(record) == STATE_MEMBERS
            assert (record["app"], record["ok"], record["window_state"], record["speaking"],
                    record["self_excluded"]) == (None, False, "no-access", [], False)
        assert tap.records("speaker-roster") == []
    finally:
        if bus is not None:
            bus.stop()


def bus_only_env(base):
    env = dict(base)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY"):
        env.pop(name, None)
    return env


def test_reconnects_when_the_accessibility_bus_comes_back(sound_server, start_tap):  # noqa: F811
    # The tap reaches the session bus through a link that names the running bus only once
    # its accessibility bus is up: asked earlier, the session bus would start a launcher of
    # its own.
    env = bus_only_env(sound_server.env)
    link_dir = Path(tempfile.mkdtemp(prefix="tovik-link-"))
    link = link_dir / "bus"
    buses = []

    def start_bus():
        buses.append(AccessibilityBus(env))
        address = buses[-1].lines["DBUS_SESSION_BUS_ADDRESS"]
        (link_dir / "next").symlink_to(address.removeprefix("unix:path="))
        os.replace(link_dir / "next", link)

    try:
        start_bus()
        tap = start_tap(dict(env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={link}"))
        tap.wait_for(in_state(None, "no-meeting"))
        # A bus that goes away neither ends the tap nor stops its lines, and the next one
        # is found again (an attempt every 2 s).
        gone = time.monotonic()
        buses[0].stop()
        tap.wait_for(in_state(None, "no-access"), since=gone)
        start_bus()
        back = time.monotonic()
        tap.wait_for(in_state(None, "no-meeting"), timeout=10, since=back)
    finally:
        for bus in buses:
            bus.stop()
        shutil.rmtree(link_dir, ignore_errors=True)


def test_takes_the_bus_at_its_given_address_without_a_session_bus(sound_server,  # noqa: F811
                                                                   start_tap):
    env = bus_only_env(sound_server.env)
    bus = AccessibilityBus(env)
    try:
        reply = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                                "--object-path", "/org/a11y/bus",
                                "--method", "org.a11y.Bus.GetAddress"],
                               env=bus.env, capture_output=True, text=True, timeout=10, check=True)
        env["AT_SPI_BUS_ADDRESS"] = reply.stdout.strip().split("'")[1]
        tap = start_tap(env)
        tap.wait_for(in_state(None, "no-meeting"))
    finally:
        bus.stop()


@pytest.mark.parametrize("kind", browser_kinds())
def test_meet_call_through_its_window_states(start_tap, browsers, pages, kind):  # noqa: F811
    pages.set_state(MEET_HOST, {"participants": [
        {"name": "Tova Kim", "self": True},
        {"name": "Ana Lopez", "speaking": True},
        {"name": "Ben Ito", "muted": True},
    ]})
    tap = start_tap()
    tap.wait_for(in_state(None, "no-meeting", ok=False))

    browser = browsers(MEET_URL, kind=kind)
    first = tap.wait_for(in_state("meet", "ok", ok=True, speaking=["Ana Lopez"],
                                  self_excluded=True), SLOW)
    roster = tap.wait_for(lambda record: True, kind="speaker-roster")
    assert roster["app"] == "meet"
    expected = [participant("Ana Lopez", False), participant("Ben Ito", True),
                participant("Tova Kim", False, "self")]
    assert roster["participants"] == expected
    assert_nothing_wrong_before(tap, roster["t"], ["Ana Lopez"], expected)
    # The roster line comes with the state line of its poll, and only once while the
    # roster stays the same.
    assert roster["t"] in [record["t"] for record in tap.records("speaker-state")]
    assert first["t"] <= roster["t"]
    time.sleep(2)
    assert len(tap.records("speaker-roster")) == 1

    # A participant mutes and another joins: a new roster; the speaker changes. (A browser
    # may apply the two changes to its tree in two steps, each seen by a poll.)
    after = [participant("Ana Lopez", True), participant("Ben Ito", True),
             participant("Cleo Park", False), participant("Tova Kim", False, "self")]
    pages.set_state(MEET_HOST, {"participants": [
        {"name": "Tova Kim", "self": True},
        {"name": "Ana Lopez", "muted": True},
        {"name": "Ben Ito", "muted": True, "speaking": True},
        {"name": "Cleo Park"},
    ]})
    changed = tap.wait_for(lambda record: record["participants"] == after, kind="speaker-roster")
    tap.wait_for(in_state("meet", "ok", speaking=["Ben Ito"]))

    # (Each moment is taken before the action: the tap may see it before the call returns.)
    minimized = time.monotonic()
    browser.minimize()
    tap.wait_for(in_state("meet", "minimized", ok=False, speaking=[], self_excluded=False),
                 since=minimized)
    restored = time.monotonic()
    browser.restore()
    tap.wait_for(in_state("meet", "ok", ok=True), since=restored)
    again = tap.wait_for(lambda record: True, kind="speaker-roster", since=restored)
    assert again["participants"] == changed["participants"]

    closed = time.monotonic()
    browser.stop()
    tap.wait_for(in_state("meet", "closed", ok=False, speaking=[]), since=closed)


@pytest.mark.parametrize("kind", browser_kinds())
def test_teams_web_client_call(start_tap, browsers, pages, kind):  # noqa: F811
    tap = start_tap()
    browser = browsers(TEAMS_URL, kind=kind)
    tap.wait_for(in_state("teams", "ok", ok=True, speaking=["Ana Lopez"], self_excluded=True),
                 SLOW)
    roster = tap.wait_for(lambda record: True, kind="speaker-roster")
    assert roster["app"] == "teams"
    expected = [participant("Ana Lopez", False), participant("Ben Ito", True),
                participant("Cleo Park", False, "guest"), participant("Tova Kim", False, "self")]
    assert roster["participants"] == expected
    assert_nothing_wrong_before(tap, roster["t"], ["Ana Lopez"], expected)

    # Tile titles change: Ben unmutes, Cleo leaves, Ana stops speaking.
    changed = time.monotonic()
    pages.set_state(TEAMS_HOST, {"participants": [
        {"name": "Tova Kim", "self": True},
        {"name": "Ana Lopez"},
        {"name": "Ben Ito", "speaking": True},
    ]})
    # Firefox applies a page's changes to its tree in steps (the tile going, a label
    # changing): a poll between them may see one without the other, and the next one sees
    # both. The names come from the change events, not from values kept for seconds.
    after = [participant("Ana Lopez", False), participant("Ben Ito", False),
             participant("Tova Kim", False, "self")]
    tap.wait_for(lambda record: record["participants"] == after, timeout=10,
                 kind="speaker-roster", since=changed)
    tap.wait_for(in_state("teams", "ok", speaking=["Ben Ito"]))

    minimized = time.monotonic()
    browser.minimize()
    tap.wait_for(in_state("teams", "minimized", ok=False), since=minimized)
    closed = time.monotonic()
    browser.stop()
    tap.wait_for(in_state("teams", "closed", ok=False), since=closed)


def test_teams_meeting_after_a_meet_call_in_the_same_browser(start_tap, browsers,  # noqa: F811
                                                             pages):
    # The Teams meeting's title starts like a Meet title; it is set before the page shows
    # its first tile.
    meeting_url = TEAMS_URL + "#title=" + quote("Meeting with Ann | Microsoft Teams")
    pages.set_state(TEAMS_HOST, {"participants": [
        {"name": "Tova Kim", "self": True},
        {"name": "Ann Lee", "speaking": True},
        {"name": "Ben Ito", "muted": True},
    ]})
    tap = start_tap()
    browsers(MEET_URL)
    tap.wait_for(in_state("meet", "ok", ok=True, speaking=["Ana Lopez"]), SLOW)
    tap.wait_for(lambda record: record["app"] == "meet", kind="speaker-roster")

    # The user leaves the Meet call for the Teams meeting in the same tab.
    left = time.monotonic()
    pages.set_state(MEET_HOST, {"location": meeting_url})
    tap.wait_for(in_state("teams", "ok", ok=True, speaking=["Ann Lee"], self_excluded=True),
                 SLOW, since=left)
    expected = [participant("Ann Lee", False), participant("Ben Ito", True),
                participant("Tova Kim", False, "self")]
    roster = tap.wait_for(lambda record: record["participants"] == expected,
                          kind="speaker-roster", since=left)
    assert roster["app"] == "teams"

    # And it stays with Teams.
    settled = time.monotonic()
    time.sleep(2)
    after = tap.records("speaker-state", since=settled)
    assert len(after) >= 5
    assert all(record["app"] == "teams" and record["window_state"] == "ok"
               for record in after), after


def test_polls_go_on_while_the_browser_does_not_answer(start_tap, browsers):  # noqa: F811
    tap = start_tap()
    browser = browsers(MEET_URL)
    tap.wait_for(in_state("meet", "ok", ok=True), SLOW)
    tap.wait_for(lambda record: True, kind="speaker-roster")

    browser.pause()
    paused = time.monotonic()
    time.sleep(8)
    during = [at for _, at in tap.timed("speaker-state", since=paused)]
    # Every request to the stopped browser gives up after the 0.5 s messaging timeout, and
    # a poll asks it at most once more after that: the lines keep coming.
    assert len(during) >= 5
    gaps = [b - a for a, b in zip([paused] + during, during)]
    assert max(gaps) < 3.0, gaps
    assert not any(record["ok"] for record in tap.records("speaker-state", since=paused + 3))

    resumed = time.monotonic()
    browser.resume()
    tap.wait_for(in_state("meet", "ok", ok=True), SLOW, since=resumed)
    tap.wait_for(lambda record: True, kind="speaker-roster", since=resumed)
