#!/usr/bin/python3
"""tovik-window-tap's KDE Plasma backend (KWin's window screen cast, consumed from
PipeWire) against its X11 backend (XComposite on Xvfb + openbox), on the same content: a
640x480 window of one colour with a bar that moves across it RATE times a second (a GTK
window on a private headless KWin, tests/e2e/gtk_window.py; the same window drawn by
tests/e2e/solid_window.c on a private X display).

The measurement is gnome_peer.py's, run on KWin: per backend, the tap's CPU per picture
over a steady phase of [seconds] (20), by thread (from /proc/<pid>/task/*/schedstat),
the display server's CPU per picture (KWin, or Xvfb), and the time from the arrival of
each "switched" line to the first picture of the new window (SWITCHES, 3); then the
ratios KDE / X11. KWin renders with llvmpipe here: read the ratios.

    bench/kde_peer.py [seconds]     (programs from $TOVIK_BUILD_DIR/bin, default build/bin;
                                     RATE=10 SWITCHES=3; run as root: the KDE session runs
                                     as an unprivileged user, scripts/env/kde-session)
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from bench import gnome_peer as peer  # noqa: E402  (sets TOVIK_BUILD_DIR up as well)
from tests.e2e import kde  # noqa: E402
from tests.e2e.test_window_tap import TAP, WindowTap  # noqa: E402


def run_kde():
    with kde.KdeSession() as session:
        session.grant(session.program(TAP))
        for index in range(peer.SWITCHES):
            colour, _ = peer.COLOURS[index % 2]
            session.desktop_file(f"org.example.W{colour}{index}", f"{colour} {index}")
        session.desktop_file("org.example.Start", "start")
        session.open_window("org.example.Start", "ff0000", animate=peer.RATE)
        tap = WindowTap.in_session(session)
        try:
            return peer.measure("KDE", tap, session.pid_of("kwin"), lambda name, rgb:
                                session.open_window(f"org.example.W{name}", rgb,
                                                    animate=peer.RATE))
        finally:
            if tap.process.poll() is None:
                tap.process.kill()
            session.close_windows()


def main():
    reason = kde.available()
    if reason is not None:
        sys.exit(f"kde_peer: {reason}")
    if not TAP.exists():
        sys.exit(f"kde_peer: {TAP} is not built")
    print(f"window 640x480, {peer.RATE} changes/s, steady phase {peer.SECONDS:.0f} s; "
          f"load: {Path('/proc/loadavg').read_text().strip()}")
    results = {"KDE (KWin)": run_kde(), "X11 (Xvfb)": peer.run_x11()}
    for name, result in results.items():
        peer.report(name, result)
    kde_result, x_result = results.values()

    def per_picture(result, key):
        value = sum(result["cpu"].values()) if key == "cpu" else result[key]
        return value / max(result["pictures"], 1)

    def median(values):
        values = sorted(v for v in values if v is not None)
        return values[len(values) // 2] if values else None

    print(f"ratios KDE / X11: tap CPU a picture "
          f"{per_picture(kde_result, 'cpu') / per_picture(x_result, 'cpu'):.2f} (goal <= 1.2), "
          f"display server CPU a picture "
          f"{per_picture(kde_result, 'server') / max(per_picture(x_result, 'server'), 1):.2f}, "
          f"pictures/s {kde_result['pictures'] / max(x_result['pictures'], 1):.2f}")
    k, x = median(kde_result["latencies"]), median(x_result["latencies"])
    print(f"switch to first picture, median: KDE {peer.ms(k)} ms (goal <= 100), "
          f"X11 {peer.ms(x)} ms")
    print(f"load after: {Path('/proc/loadavg').read_text().strip()}")


if __name__ == "__main__":
    main()
