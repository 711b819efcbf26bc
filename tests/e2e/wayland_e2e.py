#!/usr/bin/env python3
"""Berthline on a Wayland desktop: the real program under a headless sway.

    wayland_e2e.py --app PATH --xwayland {on,off} [--shots DIR]

swaybar is the StatusNotifier host. The app starts through `swaymsg exec`, so
it takes the session's environment as an autostarted program does, with no
platform forced: with XWayland it runs on xcb and places its panel under the
icon; without, it runs on Wayland and its fixed-size panel floats. Clicks on
the icon are what swaybar sends (Activate at the click point); the pointer
is a virtual one, keys come from wtype.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

import loopback_server
import tray_e2e as x11
from tray_e2e import GREEN, Failure, changed_box, count_colour, log, tint_of
from wayland_keyboard import KEY_DOWN, KEY_S
from wayland_pointer import BTN_RIGHT
from wayland_session import SCREEN_H, SCREEN_W, WaylandSession

APP_ID = "app.berthline.Berthline"
ITEM = "org.kde.StatusNotifierItem"
PANEL_W = 340
# Where the panel goes for a click point on X11 (see panelPosition): centred
# on the point, its top under a tray-icon-sized square around it.
POINTER_ICON_HALF = 12
GAP = 4
# Half the side of a header control, whose own hover highlight is no tooltip.
CONTROL_HALF = 14
TIME_FACTOR = x11.TIME_FACTOR
# The edge sharpness (see sharpness) of text drawn at the output's scale, and
# of text drawn at 1x and enlarged by the compositor.
SHARP = 0.4
BLURRED = 0.15


def wait_for(what, check, timeout):
    return x11.wait_for(what, check, timeout)


def make_repo(session):
    repo = session.mkdir("webshop", 0o755)
    git = ["git", "-C", repo, "-c", "user.name=e2e", "-c", "user.email=e2e@localhost"]
    for argv in (["git", "init", "-q", "-b", "e2e-branch", repo],
                 git + ["commit", "-q", "--allow-empty", "-m", "init"]):
        got = session.run(argv)
        if got.returncode != 0:
            raise Failure(f"{argv} failed: {got.stderr!r}")
    return repo


def start_server(session, repo):
    # The system's Python: the test user may not reach the one running this.
    python = shutil.which("python3", path="/usr/bin:/bin") or sys.executable
    p = session.start("server", loopback_server.command(python, 300, session.home), cwd=repo,
                      stdout=subprocess.PIPE)
    port = int(p.stdout.readline())
    log(f"server listening on 127.0.0.1:{port}")
    return p, port


def write_settings(session, appearance="system"):
    conf = os.path.join(session.home, ".config", "Berthline")
    os.makedirs(conf)
    with open(os.path.join(conf, "Berthline.conf"), "w") as f:
        f.write("[General]\nrefreshInterval=2\nhasCompletedOnboarding=true\ndebugLogging=true\n")
        if appearance != "system":
            # The user's own choice in Settings, over the desktop's.
            f.write(f"appearance={appearance}\n")
    for path in (os.path.dirname(conf), conf, os.path.join(conf, "Berthline.conf")):
        os.chown(path, session.uid, session.gid)


LAYER_LINE = x11.re.compile(r"Panel (?:drawn on the layer shell at|moved on the layer shell to) "
                            r"\((-?\d+), (-?\d+)\), (\d+)x(\d+)|Panel's layer surface closed")


class Panel:
    """Finds the panel: an X11 window on XWayland, on the layer shell where
    the app says it drew it there, a sway window otherwise."""

    def __init__(self, session, xwayland, app_pid, layer=False):
        self.session = session
        self.xwayland = xwayland
        self.app_pid = app_pid
        self.layer = layer

    def x_windows(self):
        env = self.session.env
        # No name pattern: xdotool matches any one of its conditions, and a
        # pattern matching every name takes the window manager's own windows
        # (mutter has some) along with the app's.
        out = self.session.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.app_pid)], text=True).stdout.split()
        found = []
        for wid in out:
            info = self.session.run(["xwininfo", "-id", wid], text=True).stdout
            fields = dict(x11.re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", info, x11.re.M))
            try:
                geo = (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                       int(fields["Width"]), int(fields["Height"]))
            except KeyError:
                continue
            if fields.get("Map State") == "IsViewable":
                found.append(geo)
        del env
        return found

    def find(self):
        """(x, y, w, h, floating) of the shown panel, or None."""
        if self.layer:
            found = None
            for m in LAYER_LINE.finditer(self.session.app_log("app")):
                found = tuple(int(v) for v in m.groups()) + (None,) if m.group(1) else None
            return found
        if self.xwayland:
            for geo in self.x_windows():
                if 300 <= geo[2] <= 380 and geo[3] > 100:
                    return geo + (None,)
            return None
        for node in self.session.windows(APP_ID):
            r = node["rect"]
            if 300 <= r["width"] <= 380:
                return (r["x"], r["y"], r["width"], r["height"], node["floating"])
        return None

    def others(self, panel):
        """Windows of the app besides the panel (menus), X11 only."""
        return [g for g in self.x_windows() if panel is None or g != tuple(panel[:4])]


def check_on_screen(geo):
    x, y, w, h = geo[:4]
    if abs(w - PANEL_W) > 2:
        raise Failure(f"panel is {w} px wide, not {PANEL_W}")
    if x < 0 or y < 0 or x + w > SCREEN_W or y + min(h, SCREEN_H) > SCREEN_H:
        raise Failure(f"panel at {geo} is not wholly on the {SCREEN_W}x{SCREEN_H} screen")


def activate(session, service, method, x, y):
    got = session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem",
                        "--method", f"{ITEM}.{method}", str(x), str(y))
    if got.returncode != 0:
        raise Failure(f"{method} failed: {got.stderr.strip()}")


def registered_items(session):
    got = session.gdbus("--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                        "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                        "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
    return got.stdout


def changed_in(before, after, x0, y0, x1, y1):
    """Bounding box of the pixels that differ inside [x0, x1) x [y0, y1)."""
    x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, SCREEN_W), min(y1, SCREEN_H)
    box = None
    for y in range(y0, y1):
        a = before[(y * SCREEN_W + x0) * 3:(y * SCREEN_W + x1) * 3]
        b = after[(y * SCREEN_W + x0) * 3:(y * SCREEN_W + x1) * 3]
        if a == b:
            continue
        xs = [x0 + i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
        box = ([xs[0], y, xs[-1], y] if box is None else
               [min(box[0], xs[0]), min(box[1], y), max(box[2], xs[-1]), max(box[3], y)])
    return box


def tooltip_box(rest, shot, spots):
    """Box of what changed on the whole screen, bar the pointer's spots (its
    arrow, the hovered control's highlight), once it is the size of a
    bubble; None before."""
    def spared(px, py):
        # (A hovered control grows a little as its highlight springs in.)
        return any(abs(px - sx) <= CONTROL_HALF + 3 and abs(py - sy) <= CONTROL_HALF + 10
                   for sx, sy in spots)
    box = None
    row = SCREEN_W * 3
    for py in range(SCREEN_H):
        a, b = rest[py * row:(py + 1) * row], shot[py * row:(py + 1) * row]
        if a == b:
            continue
        xs = [i // 3 for i in range(0, row, 3) if a[i:i + 3] != b[i:i + 3] and not spared(i // 3, py)]
        if xs:
            box = ([xs[0], py, xs[-1], py] if box is None else
                   [min(box[0], xs[0]), min(box[1], py), max(box[2], xs[-1]), max(box[3], py)])
    if box is None or box[2] - box[0] < 30 or box[3] - box[1] < 12:
        return None
    return box


def sharpness(session, box):
    """How much of the text's detail in `box` (logical pixels) is finer than
    a logical pixel, at the output's own density: within each block of
    scale x scale device pixels (one logical pixel), the mean distance of
    the pixels from the block's mean, over the mean luminance step between
    neighbouring pixels. A picture drawn at 1x and enlarged by the
    compositor has (nearly) flat blocks, near 0; text drawn at the output's
    scale has its edges inside the blocks, near 0.75. The ratio depends
    neither on the words nor on their contrast."""
    raw, width, height = session.screenshot(full=True)
    scale = width // SCREEN_W
    x0, y0, x1, y1 = (v * scale for v in box)
    lum = [[0.299 * raw[(y * width + x) * 3] + 0.587 * raw[(y * width + x) * 3 + 1] +
            0.114 * raw[(y * width + x) * 3 + 2] for x in range(x0, x1)] for y in range(y0, y1)]
    inside = steps = 0.0
    for by in range(0, len(lum) - scale + 1, scale):
        for bx in range(0, len(lum[0]) - scale + 1, scale):
            block = [lum[by + dy][bx + dx] for dy in range(scale) for dx in range(scale)]
            mean = sum(block) / len(block)
            inside += sum(abs(v - mean) for v in block)
    for row in lum:
        steps += sum(abs(row[i + 1] - row[i]) for i in range(len(row) - 1))
    return inside / steps if steps else 0.0


def check_tooltip(tip, hx, hy):
    x0, y0, x1, y1 = tip
    if x0 <= 0 or y0 <= 0 or x1 >= SCREEN_W - 1 or y1 >= SCREEN_H - 1:
        raise Failure(f"the tooltip at {tip} is not wholly on screen")
    if not (hy < y0 <= hy + 50):
        raise Failure(f"the tooltip at {tip} is not just under its control at ({hx}, {hy})")
    if not (x0 - 40 <= hx <= x1 + 40):
        raise Failure(f"the tooltip at {tip} is not beside its control at ({hx}, {hy})")
    if x1 - x0 > 300 or y1 - y0 > 80:
        raise Failure(f"the tooltip at {tip} is larger than a tooltip: more than it changed")


def luminance(raw, px, py):
    i = (py * SCREEN_W + px) * 3
    return 0.299 * raw[i] + 0.587 * raw[i + 1] + 0.114 * raw[i + 2]


def check_tooltip_look(rest, shot, tip):
    """The tooltip drawn on the layer surface is the panel's own tooltip
    scene: a dark bubble with rounded corners and a soft shadow under it,
    which darkens what lies just below the bubble's edge (a flat bubble
    painted without it leaves that untouched)."""
    x0, y0, x1, y1 = tip
    darker = lambda px, py: luminance(rest, px, py) - luminance(shot, px, py)
    # The bubble's left edge on the middle row, then its top and bottom down
    # a column just inside it, clear of the text.
    mid = (y0 + y1) // 2
    strongest = max(darker(px, mid) for px in range(x0, x1 + 1))
    left = next(px for px in range(x0, x1 + 1) if darker(px, mid) > strongest / 2)
    column = left + 4
    rows = [py for py in range(y0, y1 + 1) if darker(column, py) > strongest / 2]
    top = rows[0]
    inside = luminance(shot, column, (top + rows[-1]) // 2)
    # Its bottom edge in the middle, under the text, and the shadow a pixel
    # or more below that.
    centre = (left + x1) // 2
    bottom = next(py for py in range(y1, y0, -1) if darker(centre, py) > strongest / 2)
    shadow = max(darker(centre, py) for py in range(bottom + 2, min(bottom + 6, SCREEN_H)))
    corner = darker(left, top)
    log(f"tooltip bubble from ({left}, {top}) to row {bottom}: inside luminance {inside:.0f}, "
        f"the shadow below it {shadow:.1f} darker, its corner {corner:.1f} of {strongest:.1f}")
    if inside > 100:
        raise Failure(f"the tooltip at {tip} is not the dark bubble (luminance {inside:.0f})")
    if shadow < 1:
        raise Failure(f"the tooltip at {tip} casts no shadow below its bubble")
    if corner > strongest / 2:
        raise Failure(f"the tooltip at {tip} has square corners")


def check_focus_ring(session, geo, shots, name):
    """A Tab from the list gives the keyboard to the header's first control
    (Kill all): its ring shows at once, in the highlight colour, around the
    control at the header's right; the next Tab takes it on to the next
    control, and two more bring the keyboard back to the list, the header as
    it was."""
    x, y, w, _h = geo[:4]
    header = (x + w // 3, y, x + w, y + x11.HEADER_H)
    rest = session.screenshot()
    session.key("Tab")
    ring = wait_for("the focus ring after Tab",
                    lambda: changed_in(rest, session.screenshot(), *header), 10)
    shot = session.screenshot()
    ring = changed_in(rest, shot, *header)
    log(f"Tab drew the focus ring at {ring}")
    if shots:
        session.save_png(os.path.join(shots, f"{name}-focus.png"))
    if not (30 <= ring[2] - ring[0] <= 120 and 14 <= ring[3] - ring[1] <= 36
            and ring[2] < x + w - 40):
        raise Failure(f"what Tab changed, {ring}, is not a ring around Kill all")
    coloured = 0
    for py in range(ring[1], ring[3] + 1):
        for px in range(ring[0], ring[2] + 1):
            i = (py * SCREEN_W + px) * 3
            if max(shot[i:i + 3]) - min(shot[i:i + 3]) > 60:
                coloured += 1
    if coloured < 20:
        raise Failure(f"the ring at {ring} is not in the highlight colour ({coloured} pixels)")
    session.key("Tab")
    moved = wait_for("the ring to move on after a second Tab",
                     lambda: (lambda box: box if box and box[2] > ring[2] + 5 else None)(
                         changed_in(shot, session.screenshot(), *header)), 10)
    log(f"a second Tab moved it: {moved} changed")
    session.key("Tab")
    session.key("Tab")
    wait_for("two more Tabs to take the ring back to the list",
             lambda: changed_in(rest, session.screenshot(), *header) is None, 10)


def run(args, session):
    xwayland = args.xwayland == "on"
    if xwayland and "DISPLAY" not in session.env:
        raise Failure("sway started no XWayland")
    write_settings(session, args.appearance)
    repo = make_repo(session)
    time.sleep(1.0)  # swaybar draws its first frame
    before = session.screenshot()

    argv = [args.app] if args.platform is None else ["env", f"QT_QPA_PLATFORM={args.platform}",
                                                      args.app]
    app_pid = session.exec_app("app", argv)
    log(f"app started through swaymsg exec (pid {app_pid})")

    def icon_with(tint):
        def check():
            if not os.path.exists(f"/proc/{app_pid}"):
                raise Failure(f"the app ended: {session.app_log('app')[-2000:]}")
            shot = session.screenshot()
            box = changed_box(before, shot)
            if not box:
                return None
            name, counts = tint_of(shot, box)
            return (box, counts) if name == tint else None
        return check

    box, counts = wait_for("the gray icon in swaybar", icon_with("gray"), 20)
    log(f"gray icon at {box} {counts}")
    logged = session.app_log("app")
    # sway offers a layer shell: the panel goes there, on Wayland, unless the
    # user chose the platform.
    layer = args.platform is None
    on_x = args.platform == "xcb"
    platform = "xcb" if on_x else "wayland"
    if f"Qt platform {platform}, tray StatusNotifier" not in logged:
        raise Failure(f"the start-up line does not name {platform} and StatusNotifier:\n{logged}")
    host = "layer-surface" if layer else "qt"
    if f"Panel host {host}:" not in logged:
        raise Failure(f"the start-up lines do not name the panel host {host}:\n{logged}")
    service = f"{ITEM}-{app_pid}-1"
    if service not in registered_items(session):
        raise Failure(f"{service} is not registered with the watcher")

    server, _port = start_server(session, repo)
    box, counts = wait_for("the icon to turn green", icon_with("green"), 15)
    log(f"green icon at {box} {counts}")
    if box[3] > 30:
        raise Failure(f"the icon at {box} is not in the bar")
    icon = box
    cx, cy = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2

    # The pointer exists before the panel does, as a real mouse does: a
    # surface learns the pointer is on it only as it enters.
    pointer = session.mouse()
    pointer.move(SCREEN_W // 2, SCREEN_H // 2)
    panel = Panel(session, on_x, app_pid, layer)
    activate(session, service, "Activate", cx, cy)
    geo = wait_for("the panel", panel.find, 15)
    log(f"panel at {geo}")
    check_on_screen(geo)
    if xwayland and not on_x and panel.x_windows():
        raise Failure(f"the app has X11 windows {panel.x_windows()} besides its layer surface")
    if on_x or layer:
        want_x = min(max(cx - PANEL_W // 2, 0), SCREEN_W - PANEL_W)
        want_y = cy + POINTER_ICON_HALF + 1 + GAP
        if abs(geo[0] - want_x) > 4 or abs(geo[1] - want_y) > 4:
            raise Failure(f"panel at {geo} is not under the icon's click point "
                          f"({want_x}, {want_y} expected)")
    elif not geo[4]:
        raise Failure(f"the panel at {geo} is tiled, not floating")
    x, y, w, h = geo[:4]
    wait_for("the server's row with its green dot",
             lambda: count_colour(session.screenshot(), (x, y, x + w - 1, min(y + h, SCREEN_H) - 1),
                                  GREEN, tol=24) >= 4, 10)
    time.sleep(0.5)  # the opening animation
    if args.shots:
        session.save_png(os.path.join(args.shots, f"wayland-{args.xwayland}-{args.appearance}.png"))
    if args.scale > 1:
        # The title and the row's name, the panel's largest text.
        ratio = sharpness(session, (x + 8, y + 8, x + 160, y + 70))
        log(f"edge sharpness of the panel's text at scale {args.scale}: {ratio:.3f}")
        if on_x and ratio > BLURRED:
            raise Failure(f"the X11 panel's text measures {ratio:.3f}, not the enlarged "
                          f"1x picture it is: the measure tells nothing apart")
        if not on_x and ratio < SHARP:
            raise Failure(f"the panel's text measures {ratio:.3f}: enlarged, not drawn at "
                          f"scale {args.scale}")

    if layer:
        check_focus_ring(session, geo, args.shots, f"wayland-{args.xwayland}-{args.appearance}")

    # The header's rightmost control ("Settings"): its tooltip shows just
    # under it. Everything on the screen that changes with the hover, bar the
    # control's own highlight, is the tooltip: a tooltip at (0, 0) or
    # anywhere else would take the box there.
    pointer.move(x + 30, y + 20)  # the title, which has no tooltip
    time.sleep(0.6)
    rest = session.screenshot()
    hx, hy = x + w - 30, y + 20
    pointer.move(hx, hy)
    spots = ((x + 30, y + 20), (hx, hy))
    tip = wait_for("the tooltip", lambda: tooltip_box(rest, session.screenshot(), spots), 10)
    log(f"tooltip at {tip} for the control at ({hx}, {hy})")
    check_tooltip(tip, hx, hy)
    if layer:
        time.sleep(0.3)
        shot = session.screenshot()
        check_tooltip_look(rest, shot, tooltip_box(rest, shot, spots))
    if args.shots:
        session.save_png(os.path.join(args.shots,
                                      f"wayland-{args.xwayland}-{args.appearance}-tooltip.png"))

    rx, ry = x + w // 3, y + x11.HEADER_H + x11.ROW_H // 2
    if on_x:
        # Qt's menu on X11: down and to the right of the click.
        pointer.move(x + 10, y + h - 10)
        time.sleep(0.4)
        rest = session.screenshot()
        pointer.click(rx, ry, BTN_RIGHT)
        menu = wait_for("the row's menu", lambda: changed_in(rest, session.screenshot(), rx - 2,
                                                             ry - 2, rx + 200, ry + 200), 10)
        log(f"row menu at {menu} for a right click at ({rx}, {ry})")
        if not (abs(menu[0] - rx) < 20 and abs(menu[1] - ry) < 20 and menu[2] - menu[0] > 60):
            raise Failure(f"the row's menu at {menu} is not at the click ({rx}, {ry})")
    else:
        # The row's context menu opens at the pointer, over the panel: a corner
        # of it at the click, on whichever side there is room.
        # The pointer rests on the row first, so its hover highlight is in both
        # pictures and only the menu differs.
        pointer.move(rx, ry)
        time.sleep(0.6)
        rest = session.screenshot()
        pointer.click(rx, ry, BTN_RIGHT)
        # Inside the panel the row's own highlight changes too (the pointer has
        # gone to the menu): the menu is what changes below the panel, where it
        # reaches from a click on the panel's one row.
        reach = 300
        below = y + h + 2
        menu = wait_for("the row's menu", lambda: changed_in(rest, session.screenshot(), rx - reach,
                                                             below, rx + reach, ry + reach), 10)
        time.sleep(0.3)
        menu = changed_in(rest, session.screenshot(), rx - reach, below, rx + reach, ry + reach)
        log(f"row menu at {menu} (below the panel) for a right click at ({rx}, {ry})")
        near = lambda a, b: abs(a - b) < 20
        if not ((near(menu[0], rx) or near(menu[2], rx)) and menu[1] <= below + 1
                and menu[2] - menu[0] > 60 and 60 < menu[3] - ry < reach):
            raise Failure(f"the row's menu at {menu} is not at the click ({rx}, {ry})")
    if args.shots:
        session.save_png(os.path.join(args.shots, f"wayland-{args.xwayland}-menu.png"))
    menu_shot = session.screenshot()
    session.key("Escape")
    wait_for("Escape to close the menu",
             lambda: changed_in(menu_shot, session.screenshot(), *menu) is not None, 10)
    time.sleep(0.3)
    if panel.find():
        session.key("Escape")
        wait_for("Escape to close the panel", lambda: not panel.find(), 10)
        log("Escape closed the menu, then the panel")
    else:
        # Known: on Wayland itself the panel loses the focus as the menu's
        # pop-up ends, and hides with it.
        log("Escape closed the menu and the panel with it")

    # A click on the icon opens the panel, a second one closes it.
    activate(session, service, "Activate", cx, cy)
    wait_for("the panel again", panel.find, 10)
    activate(session, service, "Activate", cx, cy)
    wait_for("a second Activate to close the panel", lambda: not panel.find(), 10)
    log("a second Activate closed the panel")

    # A click elsewhere closes it.
    activate(session, service, "Activate", cx, cy)
    geo = wait_for("the panel again", panel.find, 10)
    time.sleep(0.5)
    pointer.click(min(geo[0] + geo[2] + 150, SCREEN_W - 20), SCREEN_H - 60)
    wait_for("a click elsewhere to close the panel", lambda: not panel.find(), 10)
    log("a click elsewhere closed the panel")

    # The tray's right-click menu, as swaybar asks for it.
    time.sleep(0.5)
    rest = session.screenshot()
    activate(session, service, "ContextMenu", cx, cy)
    menu = wait_for("the tray's menu", lambda: changed_in(rest, session.screenshot(), 0, 30,
                                                          SCREEN_W, SCREEN_H), 10)
    log(f"tray menu at {menu} for a right click at ({cx}, {cy})")
    # With XWayland it is Qt's menu, placed as on X11; without, our own on
    # the layer shell: at the icon either way.
    if not (abs(menu[0] - cx) < 40 or abs(menu[2] - cx) < 40) or menu[1] > 60:
        raise Failure(f"the tray's menu at {menu} is not at the icon ({cx}, {cy})")
    if menu[2] - menu[0] > 400 or menu[3] - menu[1] > 300:
        raise Failure(f"the tray's menu at {menu} covers the screen")
    if args.shots:
        session.save_png(os.path.join(args.shots, f"wayland-{args.xwayland}-traymenu.png"))
    session.key("Escape")
    wait_for("Escape to close the tray's menu",
             lambda: changed_in(rest, session.screenshot(), 0, 30, SCREEN_W, SCREEN_H) is None,
             10)
    if not on_x:
        # The layer menu answers the pointer too: a click elsewhere closes it,
        # and a click on its first line, Open Berthline, opens the panel.
        def tray_menu():
            """The screen before, and the box of the menu the next right click shows."""
            before = session.screenshot()
            activate(session, service, "ContextMenu", cx, cy)
            box = wait_for("the tray's menu again",
                           lambda: changed_in(before, session.screenshot(), 0, 0, SCREEN_W,
                                              SCREEN_H), 10)
            return before, (box[0], box[1], box[2] + 1, box[3] + 1)
        before, box = tray_menu()
        pointer.click(SCREEN_W // 2, SCREEN_H - 60)
        # Where the menu was (the pointer, drawn into the screenshots, has moved).
        wait_for("a click elsewhere to close the tray's menu",
                 lambda: changed_in(before, session.screenshot(), *box) is None, 10)
        log("a click elsewhere closed the tray's menu")
        _, box = tray_menu()
        # The first line: below the menu's top edge and padding.
        pointer.click((box[0] + box[2]) // 2, box[1] + 16)
        opened = wait_for("Open Berthline to open the panel", panel.find, 10)
        log(f"Open Berthline in the tray's menu opened the panel at {opened}")
        if layer and opened[:2] != geo[:2]:
            # Where the icon was clicked: no pointer position reaches a
            # Wayland client from another's surface.
            raise Failure(f"Open Berthline put the panel at {opened}, not under the icon "
                          f"as a click does ({geo[:2]})")
        activate(session, service, "Activate", cx, cy)
        wait_for("a second Activate to close the panel", lambda: not panel.find(), 10)

        # Keys in the user's layout: on a Dvorak keyboard the key US calls S
        # types "o", the letter of Open Berthline alone (read by its code on
        # a US layout it would be "s", Start at Login's).
        # The pointer off the menu, which lights the item under it.
        pointer.move(SCREEN_W // 2, SCREEN_H - 60)
        time.sleep(0.5)
        _, box = tray_menu()
        dvorak = session.layout_keyboard("us", "dvorak")
        time.sleep(0.3)
        unlit = session.screenshot()
        # Down lights the first line, drawn while the compositor still shows
        # the frame before.
        dvorak.tap(KEY_DOWN)
        lit = wait_for("Down to light the tray menu's first line",
                       lambda: changed_in(unlit, session.screenshot(), *box), 10)
        if lit[1] > box[1] + 40:
            raise Failure(f"Down lit {lit}, not the first line of the menu at {box}")
        log(f"Down lit the tray menu's first line at {lit}")
        dvorak.tap(KEY_S)
        opened = wait_for("\"o\" on a Dvorak keyboard to choose Open Berthline", panel.find, 10)
        log(f"\"o\" on a Dvorak keyboard chose Open Berthline in the tray's menu: panel at "
            f"{opened}")
        activate(session, service, "Activate", cx, cy)
        wait_for("a second Activate to close the panel", lambda: not panel.find(), 10)

    # A list longer than the screen: the window stays on it, and off the
    # bar and its icon, however many rows there are.
    python = shutil.which("python3", path="/usr/bin:/bin") or sys.executable
    many = [session.start(f"server-{i}", loopback_server.command(python, 300, session.home),
                          cwd=repo, stdout=subprocess.PIPE) for i in range(40)]
    for p in many:
        p.stdout.readline()
    time.sleep(5.0)  # two polls
    activate(session, service, "Activate", cx, cy)
    def tall_panel():
        found = panel.find()
        return found if found and found[3] > SCREEN_H // 2 else None
    # Cut to the screen, but no shorter than half of it.
    geo = wait_for("the panel with 40 more rows", tall_panel, 20)
    time.sleep(0.5)
    geo = panel.find() or geo
    x, y, w, h = geo[:4]
    log(f"panel with 40 more rows at {geo}")
    if y < 0 or y + h > SCREEN_H or x < 0 or x + w > SCREEN_W:
        raise Failure(f"the long panel at {geo} is not wholly on the screen")
    if y <= icon[3]:
        raise Failure(f"the long panel at {geo} covers the bar or its icon at {icon}")
    if args.shots:
        session.save_png(os.path.join(args.shots, f"wayland-{args.xwayland}-long.png"))
    activate(session, service, "Activate", cx, cy)
    wait_for("a second Activate to close the long panel", lambda: not panel.find(), 10)
    for p in many:
        session.stop(p)

    session.stop(server)
    wait_for("the icon to turn gray", icon_with("gray"), 15)
    if not os.path.exists(f"/proc/{app_pid}"):
        raise Failure("the app did not survive")
    with open(f"/proc/{app_pid}/status") as f:
        rss = next((line.split()[1] for line in f if line.startswith("VmRSS:")), "?")
    log(f"app resident memory after the runs: {rss} kB")
    os.kill(app_pid, 15)
    code = session.exit_code("app", timeout=30)
    if code != 0:
        raise Failure(f"SIGTERM ended the app with {code}, not a clean 0")
    log("the app survived everything and SIGTERM quit it cleanly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--xwayland", choices=("on", "off"), required=True)
    parser.add_argument("--shots", help="save screenshots (PNG) into this folder")
    parser.add_argument("--appearance", choices=("system", "light", "dark"), default="system",
                        help="the panel's palette (for the pictures)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--scale", type=int, choices=(1, 2), default=1, help="the output's scale")
    parser.add_argument("--platform", choices=("xcb", "wayland"),
                        help="QT_QPA_PLATFORM, as a user may set it")
    args = parser.parse_args()
    for tool in ("sway", "swaybar", "grim", "wtype", "gdbus", "dbus-run-session"):
        if shutil.which(tool) is None:
            log(f"SKIP: {tool} is not installed")
            return x11.SKIP
    # With XWayland the panel is an X window, found with the X tools.
    for tool in (("Xwayland", "xdotool", "xwininfo") if args.xwayland == "on" else ()):
        if shutil.which(tool) is None:
            log(f"SKIP: {tool} is not installed")
            return x11.SKIP

    return x11.run_in_session(
        "berthline-wl-e2e-", lambda tmp: WaylandSession(tmp, args.xwayland == "on", args.scale),
        lambda session: run(args, session), (os.path.join("home", "app.log"), "sway.log"),
        args.keep)


if __name__ == "__main__":
    sys.exit(main())
