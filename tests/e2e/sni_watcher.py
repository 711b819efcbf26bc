#!/usr/bin/env python3
"""A StatusNotifierWatcher on the session bus, for a desktop that has none.

    sni_watcher.py [--seconds N]

What a tray host brings with it (plasmashell, swaybar's tray): the
org.kde.StatusNotifierWatcher service that items register with, answering
that a host is there. The test itself plays the host, calling the item's
methods as a tray does. Prints "ready" once the name is ours, and exits by
itself after --seconds.
"""

import argparse
import sys

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = f"""<node>
  <interface name="{NAME}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=300)
    args = parser.parse_args()
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []

    def call(connection, sender, _path, _interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # A path alone names an object of the caller's own connection.
            if service.startswith("/"):
                service = sender + service
            if service not in items:
                items.append(service)
                connection.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                                       GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def get(_connection, _sender, _path, _interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object(PATH, info, call, get, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("the watcher's name is taken", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.timeout_add(int(args.seconds * 1000), loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
