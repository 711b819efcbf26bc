#!/usr/bin/env python3
"""Berthline under GNOME's compositor: the real program under a headless
mutter, which has no layer shell.

    mutter_e2e.py --app PATH --xwayland {on,off} --scale {1,1.5,2}
                  [--layout {physical,logical}] [--tray {watcher,late}] [--platform xcb]

Without a layer shell the panel's host is chosen by the output's scale: at
scale 1 an X11 window on XWayland, placed under the icon; on a scaled output
(2, or 1.5 in mutter's logical layout, its fractional scaling, which gives
Wayland clients the scale rounded up) a native Wayland window, drawn at the
output's scale and placed by mutter; with no XWayland, a native window at
any scale. The app logs the host it chose and why, and the scale each
showing is drawn at. The pixels come from mutter's screen cast (PipeWire):
the panel's box, and at scale 2 its text's edge sharpness (wayland_e2e's
measure). With the user's QT_QPA_PLATFORM=xcb in the logical layout at
scale 2 the panel is an X11 window that mutter enlarges: the run that shows
the measure telling the two apart here.

GNOME shows tray icons only through an extension; the tray here is a
StatusNotifierWatcher of ours on the session's bus, and the test calls the
item's Activate(x, y) as a tray does on a click, at the top right where
GNOME's top bar keeps its icons; Escape, a second Activate and a click on
another window close the panel. With `--tray late` the app first starts
with no tray at all: it runs on, says so, and moves into the tray once one
appears. Keys and clicks come through mutter's remote-desktop interface.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import tray_e2e as x11
import wayland_e2e as wl
from mutter_session import MutterSession
from tray_e2e import Failure, Skip, log
from wayland_session import SCREEN_H, SCREEN_W

# Where GNOME's top bar keeps its tray icons: near the right end of a bar
# about 30 px high.
CLICK = (SCREEN_W - 80, 14)
# Another program's window at the bottom left corner (X11 pixels, which are
# device pixels at scale 2: at most this large in logical ones).
OTHER_W, OTHER_H = 300, 160
FRAME = re.compile(r"Panel frame (\d+) shown \d+ ms after the request, at device pixel ratio "
                   r"([\d.]+)")


def expected(args):
    """(Qt platform, panel host, its logged reason, the scale the panel is drawn at)."""
    if args.platform == "xcb":
        # The user's choice stands: an X11 window, which mutter's logical
        # layout enlarges on a scaled output.
        return "xcb", "qt", "Qt's own choice of platform", 1
    if args.xwayland == "on" and args.scale == 1:
        return "xcb", "xwayland", "no layer shell, every output at scale 1", 1
    # mutter gives a fractional scale to Wayland clients rounded up.
    rounded = -int(-args.scale // 1)
    if args.scale == 1:
        return "wayland", "wayland-window", "no layer shell and no XWayland", 1
    return "wayland", "wayland-window", "a scaled output and no layer shell", rounded


def changed_box(before, after, width, scale, rows, tol=32):
    """The box (logical pixels, inclusive) of what differs by more than `tol`
    in a channel between two pictures of `width` device pixels a row, in the
    first `rows` logical rows, or None. Taken at one device pixel for each
    logical one: mutter dithers its background anew at each repaint, a
    little everywhere."""
    row = width * 3
    box = None
    for y in range(0, min(len(after) // row, rows * scale), scale):
        a, b = before[y * row:(y + 1) * row], after[y * row:(y + 1) * row]
        if a == b:
            continue
        xs = [i // 3 // scale for i in range(0, row, 3 * scale)
              if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > tol]
        if xs:
            ly = y // scale
            box = ([xs[0], ly, xs[-1], ly] if box is None else
                   [min(box[0], xs[0]), min(box[1], ly), max(box[2], xs[-1]), max(box[3], ly)])
    return box


# The share of the text's edges steeper than half its contrast (see
# edge_steepness): text drawn at the output's scale, and text drawn at 1x
# and enlarged by mutter.
STEEP = 0.3
SPREAD = 0.1


def edge_steepness(shot, width, box, scale):
    """How much of the text's edges in `box` (logical pixels) is steeper
    than a 1x picture enlarged with a linear filter can be: of the luminance
    steps between neighbouring device pixels that are edges (over a tenth of
    the box's contrast), the share, by size, of those that cross more than
    half the contrast in one device pixel. Text drawn at the output's scale
    turns dark within a device pixel, near 0.6; mutter enlarges a 1x window
    linearly, each edge spread over two device pixels or more, near 0. (The
    sway runs' block measure needs the nearest-pixel enlargement sway does:
    a linear filter leaves detail inside each block.)"""
    x0, y0, x1, y1 = (v * scale for v in box)
    lum = [[0.299 * shot[(y * width + x) * 3] + 0.587 * shot[(y * width + x) * 3 + 1] +
            0.114 * shot[(y * width + x) * 3 + 2] for x in range(x0, x1)] for y in range(y0, y1)]
    contrast = max(map(max, lum)) - min(map(min, lum))
    steps = [abs(row[i + 1] - row[i]) for row in lum for i in range(len(row) - 1)]
    steps += [abs(lum[y + 1][x] - lum[y][x]) for y in range(len(lum) - 1)
              for x in range(len(lum[0]))]
    edges = [v for v in steps if v > 0.1 * contrast]
    if not edges:
        return 0.0
    return sum(v for v in edges if v > 0.5 * contrast) / sum(edges)


class Picture:
    """A screenshot already taken, for measures that take a session."""

    def __init__(self, shot):
        self.shot = shot

    def screenshot(self, full=False):
        del full
        return self.shot


def frames(session):
    return [(int(n), float(r)) for n, r in FRAME.findall(session.app_log("app"))]


def count(session, text):
    return session.app_log("app").count(text)


def alive(session, app):
    if app.poll() is not None:
        raise Failure(f"the app ended with {app.returncode}:\n{session.app_log('app')[-3000:]}")


def check_pixels(session, args, bare, x_geo):
    """The panel on the screen: its box, of the panel's width and wholly on
    the screen, where the X server says its window is on XWayland; at
    scale 2 its text drawn at the output's density (wayland_e2e's measure)."""
    scale = int(args.scale)
    shot, width, _height = session.screenshot()
    # Above the other window, whose title bar greys as the panel takes the
    # focus (mutter's title bar over it is some 40 px high).
    box = changed_box(bare, shot, width, scale, SCREEN_H - OTHER_H - 60)
    if box is None:
        raise Failure("the screen shows nothing new with the panel open")
    x, y = box[0], box[1]
    w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
    log(f"the panel's pixels: {w}x{h} at ({x}, {y}) (logical)")
    wl.check_on_screen((x, y, w, h))
    if x_geo and (abs(x - x_geo[0]) > 2 or abs(y - x_geo[1]) > 2):
        raise Failure(f"the panel's pixels at ({x}, {y}) are not where its X11 window is "
                      f"({x_geo[:2]})")
    if args.shots:
        session.save_png(os.path.join(args.shots, f"mutter-scale{scale}-{args.xwayland}-"
                                                  f"{args.appearance}.png"))
    if scale > 1:
        # The title and the first lines, the panel's largest text.
        text = (x + 8, y + 8, x + 160, y + 70)
        blocks = wl.sharpness(Picture((shot, width, _height)), text)
        steep = edge_steepness(shot, width, text, scale)
        log(f"the panel's text at scale {scale}: edge steepness {steep:.3f}, "
            f"detail within a logical pixel {blocks:.3f}")
        if x_geo and steep > SPREAD:
            raise Failure(f"the X11 panel's text has edge steepness {steep:.3f}, not the "
                          f"enlarged 1x picture it is: the measure tells nothing apart")
        if not x_geo and (steep < STEEP or blocks < wl.SHARP):
            raise Failure(f"the panel's text measures {steep:.3f} and {blocks:.3f}: enlarged, "
                          f"not drawn at scale {scale}")


def run(args, session):
    platform, host, reason, drawn_at = expected(args)
    if args.xwayland == "on" and "DISPLAY" not in session.env:
        raise Failure("mutter started no XWayland")
    log(f"mutter's monitors: {session.monitor_state().strip()[-260:]}")
    wl.write_settings(session, args.appearance)
    other = args.xwayland == "on"
    if other:
        # Another program's window at the bottom left corner, as a desktop
        # has: a click on it takes the focus from the panel. (A click on the
        # bare desktop, where there is no window, moves no focus in mutter.)
        session.start("other", ["xmessage", "-geometry", f"{OTHER_W}x{OTHER_H}+0-0",
                                "another window"])
    watcher = session.start_watcher() if args.tray == "watcher" else None
    argv = [args.app] if args.platform is None else ["env", f"QT_QPA_PLATFORM={args.platform}",
                                                      args.app]
    app = session.start_app("app", argv)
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

    # What the screen shows without the panel (and, in the late run, once
    # the window shown with no tray has gone): the panel is what changes.
    pixels = args.scale == int(args.scale)
    if pixels:
        time.sleep(1.0)
        bare, width, height = session.screenshot()
        if (width, height) != (SCREEN_W * args.scale, SCREEN_H * args.scale):
            raise Failure(f"the screen cast is {width}x{height}, not the monitor's "
                          f"{SCREEN_W}x{SCREEN_H} at scale {args.scale:g}")

    on_x = platform == "xcb"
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
        geo = None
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
        if how == "Escape" and pixels:
            check_pixels(session, args, bare, geo if on_x else None)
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
        if how == "Escape":
            # A key of mutter's virtual keyboard may still be lost on a
            # loaded machine (see mutter_input.py): a second press, as a
            # hand would give, once the first has had its time.
            try:
                why = wl.wait_for(f"{how} to close the panel", closed, 4)
            except Failure:
                log("Escape again: the first press reached no window")
                session.key("Escape")
                why = wl.wait_for(f"{how} to close the panel", closed, 10)
        else:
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
                        help="the monitor's scale (1.5 with --layout logical)")
    parser.add_argument("--tray", choices=("watcher", "late"), default="watcher",
                        help="a tray from the start, or none until the app has started")
    parser.add_argument("--layout", choices=("physical", "logical"), default="physical",
                        help="mutter's layout: logical is its fractional scaling mode, which "
                             "enlarges X11 windows on a scaled output")
    parser.add_argument("--platform", choices=("xcb",), help="QT_QPA_PLATFORM, as a user may set it")
    parser.add_argument("--shots", help="save a screenshot (PNG) of the open panel into this folder")
    parser.add_argument("--appearance", choices=("system", "light", "dark"), default="system",
                        help="the panel's palette (for the pictures)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if args.scale != int(args.scale) and args.layout != "logical":
        parser.error("a fractional scale needs mutter's logical layout")
    tools = ["mutter", "dbus-run-session", "gdbus", "pipewire", "wireplumber", "gst-launch-1.0",
             "convert"]
    tools += ["Xwayland", "xdotool", "xwininfo", "xmessage"] if args.xwayland == "on" else []
    for tool in tools:
        if shutil.which(tool) is None:
            log(f"SKIP: {tool} is not installed")
            return x11.SKIP
    python = shutil.which("python3", path="/usr/bin:/bin")
    if not python or subprocess.run([python, "-c", "from gi.repository import Gio"],
                                    capture_output=True).returncode != 0:
        log("SKIP: Debian's python3 has no GLib bindings (python3-gi)")
        return x11.SKIP

    def session_in(tmp):
        try:
            return MutterSession(tmp, args.xwayland == "on", args.scale,
                                 fractional=args.layout == "logical", screencast=True)
        except RuntimeError as e:
            try:
                with open(os.path.join(tmp, "mutter.log"), errors="replace") as f:
                    log(f.read()[-2000:])
            except OSError:
                pass
            raise Skip(f"mutter cannot run headless here: {e}")

    return x11.run_in_session("berthline-mutter-e2e-", session_in,
                              lambda session: run(args, session),
                              (os.path.join("home", "app.log"), "mutter.log"), args.keep)

if __name__ == "__main__":
    sys.exit(main())
