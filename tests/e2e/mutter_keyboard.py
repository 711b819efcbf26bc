#!/usr/bin/env python3
"""Keys into a headless mutter through its remote-desktop interface, as a
remote desktop client sends them: they reach the focused window from the
seat, Wayland's or XWayland's alike.

    mutter_keyboard.py    (reads one Linux key code a line; answers "ok")

The session lives as long as this process (mutter ends it when its caller
leaves the bus).
"""

import sys
import time

from gi.repository import Gio, GLib

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SHIFT = 42  # KEY_LEFTSHIFT


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    got = bus.call_sync(SERVICE, "/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession",
                        None, GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, -1, None)
    (session,) = got.unpack()

    def call(name, args=None):
        bus.call_sync(SERVICE, session, f"{SERVICE}.Session", name, args, None,
                      Gio.DBusCallFlags.NONE, -1, None)

    def tap(code):
        for down in (True, False):
            call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, down)))
            time.sleep(0.05)

    call("Start")
    # The first key of a new keyboard goes nowhere (the seat takes its
    # keymap with it): a Shift tap before any window counts on one.
    time.sleep(0.3)
    tap(SHIFT)
    print("ready", flush=True)
    for line in sys.stdin:
        tap(int(line.strip()))
        print("ok", flush=True)
    call("Stop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
