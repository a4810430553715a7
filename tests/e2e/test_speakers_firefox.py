"""tovik-audio-tap --speakers against Firefox (firefox-esr) where it differs from Chromium:
calls in background tabs, accessibility switched on while the browser runs, and the call
pages in the shape Firefox gives them when their divs carry ids. The cases both browsers
share are in test_speakers.py."""

import shutil
import subprocess
import time
from urllib.parse import quote

import pytest

from .accessibility import (MEET_HOST, AccessibilityBus, accessibility, browsers,  # noqa: F401
                            pages)
from .sound_server import sound_server  # noqa: F401
from .test_speakers import (MEET_URL, SLOW, TAP, TEAMS_URL, assert_nothing_wrong_before,
                            in_state, participant, start_tap)  # noqa: F401

pytestmark = pytest.mark.skipif(not TAP.exists() or shutil.which("firefox-esr") is None,
                                reason=f"{TAP} is not built or firefox-esr is not installed")

MEET_ROSTER = [participant("Ana Lopez", False), participant("Ben Ito", True),
               participant("Tova Kim", False, "self")]
TEAMS_ROSTER = [participant("Ana Lopez", False), participant("Ben Ito", True),
                participant("Cleo Park", False, "guest"), participant("Tova Kim", False, "self")]


@pytest.mark.parametrize("url, app, roster", [
    (MEET_URL + "#ids", "meet", MEET_ROSTER),
    (TEAMS_URL + "#ids", "teams", TEAMS_ROSTER),
    (MEET_URL + "#plainroots&ids", "meet", MEET_ROSTER),
], ids=["meet", "teams", "meet-plain-tile-roots"])
def test_tiles_whose_divs_firefox_keeps(start_tap, browsers, url, app, roster):
    # The default pages have their wrapper divs left out of Firefox's tree; with ids they
    # are in it, and so are tile roots without a role: the same call reads the same.
    tap = start_tap()
    browsers(url, kind="firefox")
    tap.wait_for(in_state(app, "ok", ok=True, speaking=["Ana Lopez"], self_excluded=True), SLOW)
    first = tap.wait_for(lambda record: True, kind="speaker-roster")
    assert first["app"] == app
    assert first["participants"] == roster
    assert_nothing_wrong_before(tap, first["t"], ["Ana Lopez"], roster)


def test_tile_roots_firefox_leaves_out_give_no_roster(start_tap, browsers):
    # Plain tile roots without ids are not in Firefox's tree, and with them the classes
    # that mark tiles and speakers: the page's layout is not recognised, and nothing is
    # reported from it.
    tap = start_tap()
    browsers(MEET_URL + "#plainroots", kind="firefox")
    seen = tap.wait_for(in_state("meet", "unknown-layout"), SLOW)
    time.sleep(3)
    assert tap.records("speaker-roster") == []
    assert all(not record["ok"] and record["speaking"] == []
               for record in tap.records("speaker-state") if record["t"] >= seen["t"])


def test_only_the_tab_in_front_is_read(start_tap, browsers, pages):  # noqa: F811
    # Three tabs: a Meet call in front, another Meet call and a Teams meeting behind it. The
    # pages behind keep running and stay in Firefox's tree; only the one in front counts,
    # as in Chromium, which shows no other tab.
    other = "https://meet.google.com/xyz-abcd-efg#" + quote("add=Zed Roe&speak=Zed Roe", "=&")
    tap = start_tap()
    browser = browsers([MEET_URL, other, TEAMS_URL], kind="firefox")
    tap.wait_for(in_state("meet", "ok", ok=True, speaking=["Ana Lopez"]), SLOW)
    first = tap.wait_for(lambda record: True, kind="speaker-roster")
    assert first["participants"] == MEET_ROSTER
    time.sleep(2)
    assert [r["participants"] for r in tap.records("speaker-roster")] == [MEET_ROSTER]
    assert all(record["app"] == "meet" and record["speaking"] in ([], ["Ana Lopez"])
               for record in tap.records("speaker-state") if record["app"] is not None)

    # The next tab comes to the front: its call, and nothing of the first.
    switched = time.monotonic()
    browser.key("ctrl+Page_Down")
    tap.wait_for(in_state("meet", "ok", speaking=["Zed Roe"]), since=switched)
    roster = tap.wait_for(lambda record: True, kind="speaker-roster", since=switched)
    assert roster["participants"] == [participant("Ana Lopez", False),
                                      participant("Ben Ito", True),
                                      participant("Tova Kim", False, "self"),
                                      participant("Zed Roe", False)]

    # Then the Teams meeting.
    switched = time.monotonic()
    browser.key("ctrl+Page_Down")
    tap.wait_for(in_state("teams", "ok", speaking=["Ana Lopez"]), since=switched)
    roster = tap.wait_for(lambda record: record["app"] == "teams", kind="speaker-roster",
                          since=switched)
    assert roster["participants"] == TEAMS_ROSTER


def switch_accessibility(env, on):
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                    "--object-path", "/org/a11y/bus",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                    "IsEnabled", f"<{'true' if on else 'false'}>"],
                   env=env, capture_output=True, text=True, timeout=10, check=True)


def test_firefox_joins_when_accessibility_is_switched_on_while_it_runs(
        sound_server, accessibility, start_tap, browsers):  # noqa: F811
    # A desktop with accessibility off: Firefox starts without it, the tap reports that it
    # can read nothing; once the user switches it on, Firefox joins and the call is read.
    bus = AccessibilityBus(accessibility.display.env, enabled=False)
    browser = None
    try:
        browser = browsers(MEET_URL, kind="firefox", env=bus.env)
        tap_env = dict(accessibility.client_env(sound_server.env),
                       DBUS_SESSION_BUS_ADDRESS=bus.lines["DBUS_SESSION_BUS_ADDRESS"])
        tap = start_tap(tap_env)
        tap.wait_for(in_state(None, "no-access"))
        switched = time.monotonic()
        switch_accessibility(bus.env, True)
        tap.wait_for(in_state("meet", "ok", ok=True, speaking=["Ana Lopez"]), SLOW,
                     since=switched)
        roster = tap.wait_for(lambda record: True, kind="speaker-roster", since=switched)
        assert roster["participants"] == MEET_ROSTER
        assert_nothing_wrong_before(tap, roster["t"], ["Ana Lopez"], MEET_ROSTER)
    finally:
        # The browser goes before its bus.
        if browser is not None:
            browser.stop()
        bus.stop()
