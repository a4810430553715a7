"""A GTK 3 test window for the GNOME session: one solid colour, a chosen application id
(the Wayland app id), title and size. Prints "mapped" on stdout once shown (and "active"
each time it gets the focus), and runs until killed (SIGTERM) or closed. Run with the system's /usr/bin/python3 (python3-gi).

    gtk_window.py --app-id ID [--title TEXT] [--size WxH] [--color RRGGBB] [--animate FPS]
                  [--resize-to WxH] [--close-after SECONDS]

With --animate the window repaints FPS times a second (a bar moving across the colour),
so that its content changes all the time. With --resize-to it takes that size on SIGUSR1,
as a user dragging its corner would. With --close-after it closes itself that long after
it was mapped."""

import argparse
import os
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--title", default="test window")
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--color", default="3366cc")
    parser.add_argument("--animate", type=float, default=0)
    parser.add_argument("--resize-to")
    parser.add_argument("--close-after", type=float)
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split("x"))
    rgb = tuple(int(args.color[i:i + 2], 16) / 255 for i in (0, 2, 4))

    # The Wayland app id is the program name GLib derives it from.
    GLib.set_prgname(args.app_id)
    window = Gtk.Window(title=args.title)
    window.set_default_size(width, height)
    area = Gtk.DrawingArea()
    window.add(area)
    frame = [0]

    def draw(_widget, cr):
        cr.set_source_rgb(*rgb)
        cr.paint()
        if args.animate > 0:
            w = area.get_allocated_width()
            x = (frame[0] * 16) % max(w, 1)
            cr.set_source_rgb(1 - rgb[0], 1 - rgb[1], 1 - rgb[2])
            cr.rectangle(x, 0, 16, area.get_allocated_height())
            cr.fill()
        return False

    def tick():
        frame[0] += 1
        area.queue_draw()
        return True

    def leave(*_):
        # Gtk.main_quit can hang for seconds in the accessibility bridge.
        window.destroy()
        os._exit(0)

    area.connect("draw", draw)
    window.connect("delete-event", leave)
    def mapped(*_):
        print("mapped", flush=True)
        if args.close_after is not None:
            GLib.timeout_add(int(args.close_after * 1000), leave)

    window.connect("map-event", mapped)

    def activated(*_):
        if window.is_active():
            print("active", flush=True)

    window.connect("notify::is-active", activated)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, leave)
    if args.resize_to:
        new_size = [int(n) for n in args.resize_to.split("x")]

        def resize():
            window.resize(*new_size)
            return True

        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, resize)
    if args.animate > 0:
        GLib.timeout_add(int(1000 / args.animate), tick)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
