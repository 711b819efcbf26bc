#!/usr/bin/env python3
"""Keys and clicks into a headless mutter through its remote-desktop
interface, as a remote desktop client sends them: they reach windows from
the seat, Wayland's or XWayland's alike.

    mutter_input.py    (reads commands a line; answers "ok" to each)
      key CODE         a tap of the key with Linux key code CODE
      corner           the pointer to the screen's bottom left corner
      click            a left click where the pointer is

Absolute pointer positions need a screen cast stream of the session; moved
far enough, the pointer stops at the screen's edge, which is a known place.
The session lives as long as this process (mutter ends it when its caller
leaves the bus).
"""

import sys
import time

from gi.repository import Gio, GLib

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SHIFT = 42  # KEY_LEFTSHIFT
BTN_LEFT = 0x110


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
    # keymap with it): Shift taps before any window counts on one. Two, a
    # moment apart: on a loaded machine the first may come before the seat
    # has the device at all, and the second is then the one that is lost.
    time.sleep(0.3)
    tap(SHIFT)
    time.sleep(0.5)
    tap(SHIFT)
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["key"]:
            tap(int(words[1]))
        elif words == ["corner"]:
            for _ in range(4):
                call("NotifyPointerMotionRelative", GLib.Variant("(dd)", (-4000.0, 4000.0)))
                time.sleep(0.02)
        elif words == ["click"]:
            for down in (True, False):
                call("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, down)))
                time.sleep(0.05)
        print("ok", flush=True)
    call("Stop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
