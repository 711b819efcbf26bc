#!/usr/bin/env python3
"""Berthline under GNOME's compositor: the real program under a headless
mutter, which has no layer shell.

    mutter_e2e.py --app PATH --xwayland {on,off} --scale {1,1.5,2} [--tray {watcher,late}]

Without a layer shell the panel's host is chosen by the output's scale: at
scale 1 an X11 window on XWayland, placed under the icon; on a scaled output
(2, or 1.5 in mutter's fractional mode, which gives Wayland clients the
scale rounded up) a native Wayland window, drawn at the output's scale and
placed by mutter; with no XWayland, a native window at any scale. The app
logs the host it chose and why, and the scale each showing is drawn at.

GNOME shows tray icons only through an extension; the tray here is a
StatusNotifierWatcher of ours on the session's bus, and the test calls the
item's Activate(x, y) as a tray does on a click, at the top right where
GNOME's top bar keeps its icons; Escape, a second Activate and a click
elsewhere close the panel. With `--tray late` the app first starts
with no tray at all: it runs on, says so, and moves into the tray once one
appears. Keys and clicks come through mutter's remote-desktop interface.
"""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import time

import tray_e2e as x11
import wayland_e2e as wl
from mutter_session import MutterSession
from tray_e2e import Failure, log
from wayland_session import SCREEN_W

# Where GNOME's top bar keeps its tray icons: near the right end of a bar
# about 30 px high.
CLICK = (SCREEN_W - 80, 14)
FRAME = re.compile(r"Panel frame (\d+) shown \d+ ms after the request, at device pixel ratio "
                   r"([\d.]+)")


def expected(args):
    """(Qt platform, panel host, its logged reason, the scale the panel is drawn at)."""
    if args.xwayland == "on" and args.scale == 1:
        return "xcb", "xwayland", "no layer shell, every output at scale 1", 1
    # mutter gives a fractional scale to Wayland clients rounded up.
    rounded = -int(-args.scale // 1)
    if args.scale == 1:
        return "wayland", "wayland-window", "no layer shell and no XWayland", 1
    return "wayland", "wayland-window", "a scaled output and no layer shell", rounded


def frames(session):
    return [(int(n), float(r)) for n, r in FRAME.findall(session.app_log("app"))]


def count(session, text):
    return session.app_log("app").count(text)


def alive(session, app):
    if app.poll() is not None:
        raise Failure(f"the app ended with {app.returncode}:\n{session.app_log('app')[-3000:]}")


def run(args, session):
    platform, host, reason, drawn_at = expected(args)
    if args.xwayland == "on" and "DISPLAY" not in session.env:
        raise Failure("mutter started no XWayland")
    log(f"mutter's monitors: {session.monitor_state().strip()[-260:]}")
    wl.write_settings(session)
    other = args.xwayland == "on"
    if other:
        # Another program's window at the bottom left corner, as a desktop
        # has: a click on it takes the focus from the panel. (A click on the
        # bare desktop, where there is no window, moves no focus in mutter.)
        session.start("other", ["xmessage", "-geometry", "900x700+0-0", "another window"])
    watcher = session.start_watcher() if args.tray == "watcher" else None
    app = session.start_app("app", [args.app])
    log(f"app started (pid {app.pid})")

    def logged(text, timeout=15):
        def check():
            alive(session, app)
            return text in session.app_log("app")
        wl.wait_for(f"the app to log {text!r}", check, timeout)

    if watcher is None:
        # No tray: the app says so, shows its panel on its own, and waits.
        logged(f"Session wayland, Qt platform {platform}, tray none")
        logged("No system tray found. On GNOME, turn on the AppIndicator extension.")
        time.sleep(2.0)
        alive(session, app)
        log("with no tray the app runs on and says there is none")
        watcher = session.start_watcher()
        logged("System tray found; moving into it", timeout=20)
        log("a tray appeared and the app moved into it")
    logged(f"Qt platform {platform}, tray StatusNotifier")
    line = f"Panel host {host}: {reason}"
    logged(line)
    log(f"start log: {line}")
    service = f"{wl.ITEM}-{app.pid}-1"
    wl.wait_for(f"{service} to register with the watcher",
                lambda: service in wl.registered_items(session), 15)

    on_x = host == "xwayland"
    panel = wl.Panel(session, on_x, app.pid)
    cx, cy = CLICK

    def shown(before):
        """The showing after `before` frames were logged: (number, ratio)."""
        def check():
            alive(session, app)
            got = frames(session)
            if len(got) <= before:
                return None
            if on_x and not panel.find():
                return None
            return got[-1]
        return wl.wait_for("the panel to show", check, 15)

    closers = ("Escape pressed; hiding the panel", "Tray icon clicked; hiding the panel",
               # On XWayland a clear window around the panel takes the click;
               # on Wayland the panel loses the focus to it.
               "Click outside the panel; hiding it", "Panel lost the focus; hiding it")
    ways = ("Escape", "a second Activate") + (("a click elsewhere",) if other else ())
    for how in ways:
        before = len(frames(session))
        counts = [count(session, text) for text in closers]
        wl.activate(session, service, "Activate", cx, cy)
        number, ratio = shown(before)
        log(f"Activate({cx}, {cy}) showed the panel (showing {number}) at device pixel ratio "
            f"{ratio:g}")
        if ratio != drawn_at:
            raise Failure(f"the panel is drawn at device pixel ratio {ratio:g}, not at the "
                          f"output's {drawn_at} (scale {args.scale})")
        if on_x:
            geo = panel.find()
            log(f"the X11 panel is at {geo[:4]}")
            wl.check_on_screen(geo)
            want_x = min(max(cx - wl.PANEL_W // 2, 0), SCREEN_W - wl.PANEL_W)
            want_y = cy + wl.POINTER_ICON_HALF + 1 + wl.GAP
            if abs(geo[0] - want_x) > 4 or abs(geo[1] - want_y) > 4:
                raise Failure(f"the panel at {geo[:4]} is not under the click point "
                              f"({want_x}, {want_y} expected)")
        elif args.xwayland == "on" and panel.x_windows():
            raise Failure(f"the app has X11 windows {panel.x_windows()} besides its Wayland panel")
        if on_x:
            # mutter hands an X11 window the focus a moment after it maps.
            def focused():
                got = session.run(["xdotool", "getwindowfocus"], text=True).stdout.strip()
                ids = session.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)],
                                  text=True).stdout.split()
                return got in ids
            wl.wait_for("the X11 panel to take the focus", focused, 10)
        time.sleep(0.5)  # the opening animation
        if how == "Escape":
            session.key("Escape")
            want = closers[:1]
        elif how == "a second Activate":
            wl.activate(session, service, "Activate", cx, cy)
            want = closers[1:2]
        else:
            # The panel hangs from the top right (XWayland) or is where
            # mutter puts a new window, not at the far corner: the click is
            # on the other window.
            session.click_corner()
            want = closers[2:]

        def closed():
            alive(session, app)
            now = [count(session, text) for text in closers]
            if now == counts or (on_x and panel.find()):
                return None
            return [text for text, a, b in zip(closers, counts, now) if b > a]
        why = wl.wait_for(f"{how} to close the panel", closed, 10)
        if not set(why) <= set(want):
            raise Failure(f"{how} closed the panel, but the app says {why}, not {want}")
        log(f"{how} closed the panel ({why[0]})")
        time.sleep(0.5)

    alive(session, app)
    session.stop(watcher)
    app.send_signal(signal.SIGTERM)
    try:
        code = app.wait(30)
    except Exception:
        code = None
    if code != 0:
        raise Failure(f"SIGTERM ended the app with {code}, not a clean 0")
    log("SIGTERM quit the app cleanly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--xwayland", choices=("on", "off"), required=True)
    parser.add_argument("--scale", type=float, choices=(1, 1.5, 2), default=1,
                        help="the monitor's scale; 1.5 in mutter's fractional mode")
    parser.add_argument("--tray", choices=("watcher", "late"), default="watcher",
                        help="a tray from the start, or none until the app has started")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    tools = ["mutter", "dbus-run-session", "gdbus"]
    tools += ["Xwayland", "xdotool", "xwininfo", "xmessage"] if args.xwayland == "on" else []
    for tool in tools:
        if shutil.which(tool) is None:
            log(f"SKIP: {tool} is not installed")
            return x11.SKIP
    got = os.system(f"{shutil.which('python3', path='/usr/bin:/bin') or 'false'} "
                    "-c 'from gi.repository import Gio' 2>/dev/null")
    if got != 0:
        log("SKIP: Debian's python3 has no GLib bindings (python3-gi)")
        return x11.SKIP

    tmp = tempfile.mkdtemp(prefix="berthline-mutter-e2e-")
    ok = False
    session = None
    try:
        try:
            session = MutterSession(tmp, args.xwayland == "on", args.scale,
                                    fractional=args.scale != int(args.scale))
        except RuntimeError as e:
            log(f"SKIP: mutter cannot run headless here: {e}")
            with open(os.path.join(tmp, "mutter.log"), errors="replace") as f:
                log(f.read()[-2000:])
            ok = None
        if session:
            run(args, session)
            ok = True
    except Failure as e:
        log(f"FAIL: {e}")
    finally:
        if session:
            session.close()
        if ok is False:
            for path in (os.path.join(tmp, "home", "app.log"), os.path.join(tmp, "mutter.log")):
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        log(f"--- {path}\n{f.read()[-3000:]}")
            log(f"kept {tmp}")
        elif not args.keep:
            shutil.rmtree(tmp, ignore_errors=True)
    if ok:
        log("PASS")
    return 0 if ok else (x11.SKIP if ok is None else 1)


if __name__ == "__main__":
    sys.exit(main())
