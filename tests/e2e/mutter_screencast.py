#!/usr/bin/env python3
"""One frame of a headless mutter's monitor, as a screen recorder takes it:
mutter's screen cast interface gives a PipeWire stream, GStreamer takes its
first frame to a PNG.

    mutter_screencast.py OUT.png

mutter has no screenshot interface of its own (GNOME Shell's is the
Shell's); its screen cast is what screen sharing and recorders use.
"""

import subprocess
import sys
import time

from gi.repository import Gio, GLib

SERVICE = "org.gnome.Mutter.ScreenCast"


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, iface, method, args, reply=None):
        got = bus.call_sync(SERVICE, path, iface, method, args,
                            GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE,
                            -1, None)
        return got.unpack() if reply else None

    session_iface = f"{SERVICE}.Session"
    (session,) = call("/org/gnome/Mutter/ScreenCast", SERVICE, "CreateSession",
                      GLib.Variant("(a{sv})", ({},)), "(o)")
    # The primary monitor, with the pointer left out of the picture.
    (stream,) = call(session, session_iface, "RecordMonitor",
                     GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})), "(o)")
    nodes = []
    bus.signal_subscribe(SERVICE, f"{SERVICE}.Stream", "PipeWireStreamAdded", stream, None,
                         Gio.DBusSignalFlags.NONE,
                         lambda _c, _s, _p, _i, _n, params, *_: nodes.append(params[0]))
    call(session, session_iface, "Start", None)
    context = GLib.MainContext.default()
    deadline = time.time() + 10
    while not nodes and time.time() < deadline:
        context.iteration(False)
        time.sleep(0.02)
    if not nodes:
        print("mutter gave no PipeWire stream", file=sys.stderr)
        return 1
    got = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={nodes[0]}", "!",
                          "videoconvert", "!", "pngenc", "snapshot=true", "!", "filesink",
                          f"location={sys.argv[1]}"], timeout=20)
    call(session, session_iface, "Stop", None)
    return got.returncode


if __name__ == "__main__":
    sys.exit(main())
