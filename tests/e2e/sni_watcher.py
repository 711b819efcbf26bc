#!/usr/bin/env python3
"""A StatusNotifierWatcher and host on the session bus, for desktops that have
none of their own (GNOME shows tray icons only through an extension).

    sni_watcher.py [--seconds N]

It answers as a tray's watcher does: items register, the host is there, and
a test calls each item's Activate itself, as the tray would on a click.
Prints "ready" once it owns the name, and each item it takes; with
--seconds, it ends by itself after that long.
"""

import argparse
import sys

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = f"""
<node>
  <interface name="{NAME}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []


def method(conn, sender, path, iface, name, params, invocation):
    if name == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        # An item may give its object path alone: it is then the caller's.
        item = f"{sender}{service}" if service.startswith("/") else service
        if item not in items:
            items.append(item)
            conn.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (item,)))
        print(f"item {item}", flush=True)
    invocation.return_value(None)


def get_property(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, help="end after this long")
    args = parser.parse_args()
    loop = GLib.MainLoop()
    timed_out = []
    if args.seconds:
        GLib.timeout_add(int(args.seconds * 1000), lambda: (timed_out.append(True), loop.quit()))
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(PATH, node.interfaces[0], method, get_property, None)

    def owner_left(conn, name, owner):
        # An item that leaves the bus leaves the tray.
        for item in [i for i in items if i.startswith(name) and name]:
            items.remove(item)

    bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                         "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                         lambda conn, s, p, i, sig, params, *_: (
                             params[2] == "" and owner_left(conn, params[0], params[1])))
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True),
                                   lambda *_: (print("name taken", flush=True), loop.quit()))
    loop.run()
    return 0 if timed_out else 1


if __name__ == "__main__":
    sys.exit(main())
