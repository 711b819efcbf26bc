#!/usr/bin/env python3
"""Berthline on a fractional output: the real program under a headless KWin
at scale 1.5.

    kwin_fractional_e2e.py --app PATH [--shots DIR --appearance light|dark] [--keep]

KWin offers the layer shell, wp_fractional_scale_manager_v1 and
wp_viewporter, and reports the output's scale as 2 (1.5 rounded up). Without
plasmashell there is no StatusNotifierWatcher: sni_watcher.py is one, on the
test's private session bus, and the test plays the tray host, calling the
item's Activate(x, y) as a tray does on a click. The pictures are KWin's own
(its ScreenShot2 interface), in the output's device pixels.

The panel must be drawn at 1.5: its buffer round(1.5 x) its size, and in
KWin's picture its lines whole device rows of their own colour, never the
blend that a panel drawn at 1x and enlarged, or drawn at 2x and reduced,
shows (the measure is shown telling them apart on the same picture,
resampled so). Everything started here is stopped here, whatever happens.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import threading
import time

import loopback_server
import tray_e2e
from tray_e2e import SKIP, Failure, log, run_in_session, wait_for
from wayland_e2e import activate, registered_items
from wayland_session import desktop_environment

SCREEN_W, SCREEN_H = 1280, 800
SCALE = 1.5
SOCKET = "berthline-kwin"
ITEM = "org.kde.StatusNotifierItem"
PANEL_W = 340
# Where the panel goes for a click with no bar known: centred on the point,
# its top under a tray-icon-sized square around it.
POINTER_ICON_HALF = 12
GAP = 4
CLICK = (640, 10)

DRAWN = re.compile(r"Panel drawn on the layer shell at \((-?\d+), (-?\d+)\), (\d+)x(\d+) "
                   r"at scale ([\d.]+), in (\d+)x(\d+) pixels")


def scaled(side):
    """A side in device pixels: times 1.5, rounded half away from zero."""
    return int(side * 3 / 2 + 0.5)


class Session(tray_e2e.Session):
    def __init__(self, tmp):
        super().__init__(tmp)
        self.home = os.path.join(tmp, "home")
        self.runtime = os.path.join(tmp, "run")
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.env = desktop_environment(self.home, self.runtime)

    def log_of(self, name):
        try:
            with open(os.path.join(self.tmp, f"{name}.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=self.env, text=True,
                              capture_output=True, timeout=30)


def start_bus(session):
    p = session.start("bus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                      stdout=subprocess.PIPE)
    address = p.stdout.readline().decode().strip()
    if not address:
        raise Failure("the session bus did not start")
    session.env["DBUS_SESSION_BUS_ADDRESS"] = address


def start_kwin(session, kwin):
    # Debian's kwin_wayland carries a file capability (to raise its own
    # limits); where the container may not grant it, exec fails. A copy
    # without it runs the same compositor, without that privilege.
    copy = os.path.join(session.tmp, "kwin_wayland")
    shutil.copyfile(kwin, copy)
    os.chmod(copy, 0o755)
    env = dict(session.env, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
    p = session.start("kwin", [copy, "--virtual", "--width", str(SCREEN_W), "--height",
                               str(SCREEN_H), "--scale", str(SCALE), "--socket", SOCKET,
                               "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"],
                      env=env)

    def up():
        if p.poll() is not None:
            raise Failure(f"KWin ended ({p.returncode}): {session.log_of('kwin')[-2000:]}")
        return os.path.exists(os.path.join(session.runtime, SOCKET))
    wait_for("KWin's socket", up, 30)
    # Its screenshot interface is there once the effects are loaded.
    wait_for("KWin's ScreenShot2 interface", lambda: session.gdbus(
        "--dest", "org.kde.KWin", "--object-path", "/org/kde/KWin/ScreenShot2", "--method",
        "org.freedesktop.DBus.Introspectable.Introspect").returncode == 0, 30)
    session.env["WAYLAND_DISPLAY"] = SOCKET


def screenshot(session):
    """KWin's picture of the output in its device pixels: (BGRA bytes, w, h)."""
    import dbus  # Debian's python3-dbus, which passes the pipe's descriptor
    bus = dbus.bus.BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        shots = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                               "org.kde.KWin.ScreenShot2")
        r, w = os.pipe()
        chunks = []

        def read():
            while True:
                chunk = os.read(r, 1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
        reader = threading.Thread(target=read)
        reader.start()
        try:
            got = shots.CaptureActiveScreen({"native-resolution": True}, dbus.types.UnixFd(w))
        finally:
            os.close(w)
            reader.join(30)
            os.close(r)
    finally:
        bus.close()
    width, height, stride = int(got["width"]), int(got["height"]), int(got["stride"])
    raw = b"".join(chunks)
    if got.get("type", "raw") != "raw" or len(raw) < stride * height:
        raise Failure(f"KWin's screenshot is not raw pixels: {dict(got)}, {len(raw)} bytes")
    rows = [raw[y * stride:y * stride + width * 4] for y in range(height)]
    return b"".join(rows), width, height


def save_png(shot, path, crop=None):
    raw, w, h = shot
    argv = ["convert", "-size", f"{w}x{h}", "-depth", "8", "bgra:-"]
    if crop:
        x0, y0, x1, y1 = crop
        argv += ["-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage"]
    subprocess.run(argv + [path], input=raw, check=True, timeout=60)


def lum_rows(shot, box):
    """Luminance of the device pixels in box (x0, y0, x1, y1), row by row."""
    raw, w, _h = shot
    x0, y0, x1, y1 = box
    rows = []
    for y in range(y0, y1):
        line = raw[(y * w + x0) * 4:(y * w + x1) * 4]
        rows.append([0.114 * line[i] + 0.587 * line[i + 1] + 0.299 * line[i + 2]
                     for i in range(0, len(line), 4)])
    return rows


def lines_and_blends(rows):
    """The panel's horizontal lines (its separators) and how many of them
    are blended into the rows around them. A line is a run of rows, each of
    one shade along the middle of the panel's width (clear of the text at
    the sides of a row), that differ from the background's shade. Drawn at
    the output's density, a line of one logical pixel is whole device rows
    of its own shade; resampled, its rows ramp from the background's shade
    to the line's and back."""
    width = len(rows[0])
    a, b = width // 4, 3 * width // 4

    def flat(row):
        part = row[a:b]
        return max(part) - min(part) < 1.0

    shades = sorted(row[a] for row in rows if flat(row))
    if not shades:
        return 0, 0
    background = shades[len(shades) // 2]
    found, blended = 0, 0
    y = 0
    while y < len(rows):
        if not (flat(rows[y]) and abs(rows[y][a] - background) > 1.0):
            y += 1
            continue
        run = []
        while y < len(rows) and flat(rows[y]) and abs(rows[y][a] - background) > 1.0:
            run.append(rows[y][a])
            y += 1
        # A separator's few rows, of a shade that stands out; not a band of
        # the panel's own (the header).
        if len(run) <= 4 and max(abs(v - background) for v in run) > 8:
            found += 1
            if max(run) - min(run) > 1.0:
                blended += 1
    return found, blended


def resample_rows(rows, factor):
    """The rows resampled to `factor` times as many, with linear filtering,
    as a compositor scales a buffer: each new row samples the old ones at
    its centre."""
    n = len(rows)
    m = int(n * factor)
    out = []
    for j in range(m):
        pos = (j + 0.5) / factor - 0.5
        i = max(0, min(n - 1, int(pos // 1)))
        t = min(max(pos - i, 0.0), 1.0)
        k = min(i + 1, n - 1)
        out.append([(1 - t) * p + t * q for p, q in zip(rows[i], rows[k])])
    return out


def make_repo(session):
    repo = os.path.join(session.home, "webshop")
    os.makedirs(repo)
    git = ["git", "-C", repo, "-c", "user.name=e2e", "-c", "user.email=e2e@localhost"]
    for argv in (["git", "init", "-q", "-b", "e2e-branch", repo],
                 git + ["commit", "-q", "--allow-empty", "-m", "init"]):
        got = subprocess.run(argv, env=session.env, capture_output=True, timeout=30)
        if got.returncode != 0:
            raise Failure(f"{argv} failed: {got.stderr!r}")
    return repo


def run(args, session, python):
    start_bus(session)
    start_kwin(session, args.kwin)
    log("KWin runs headless at scale 1.5")
    watcher = session.start("watcher", [python, os.path.join(os.path.dirname(__file__),
                                                             "sni_watcher.py"),
                                        "--seconds", "300"], stdout=subprocess.PIPE)
    if watcher.stdout.readline().strip() != b"ready":
        raise Failure(f"the watcher did not start: {session.log_of('watcher')}")

    conf = os.path.join(session.home, ".config", "Berthline")
    os.makedirs(conf)
    with open(os.path.join(conf, "Berthline.conf"), "w") as f:
        f.write("[General]\nrefreshInterval=2\nhasCompletedOnboarding=true\ndebugLogging=true\n")
        if args.appearance != "system":
            f.write(f"appearance={args.appearance}\n")
    repo = make_repo(session)
    # Three rows, and the lines between them.
    servers = [session.start(f"server-{i}", loopback_server.command(python, 300), cwd=repo,
                             stdout=subprocess.PIPE) for i in range(3)]
    ports = [int(p.stdout.readline()) for p in servers]
    log(f"servers listening on 127.0.0.1:{ports}")

    app = session.start("app", [args.app])

    def registered():
        if app.poll() is not None:
            raise Failure(f"the app ended ({app.returncode}): {session.log_of('app')[-3000:]}")
        return f"{ITEM}-{app.pid}-1" in registered_items(session)
    wait_for("the app's item with the watcher", registered, 30)
    service = f"{ITEM}-{app.pid}-1"
    logged = session.log_of("app")
    # KWin reports the 1.5 output as scale 2: a scaled output, and a layer
    # shell, so the panel goes on a layer surface.
    if "Panel host layer-surface:" not in logged or "(largest output scale 2)" not in logged:
        raise Failure(f"the start-up lines do not name the layer surface at scale 2:\n{logged}")
    wait_for("a scan that finds the servers",
             lambda: re.search(r"Scan complete: [3-9]\d* ports", session.log_of("app")), 20)

    activate(session, service, "Activate", *CLICK)

    def drawn_at_fractional():
        found = None
        for m in DRAWN.finditer(session.log_of("app")):
            found = m
        return found if found and found.group(5) == "1.5" else None
    m = wait_for("the panel drawn at scale 1.5", drawn_at_fractional, 20)
    x, y, w, h = (int(m.group(i)) for i in range(1, 5))
    pw, ph = int(m.group(6)), int(m.group(7))
    log(f"panel at ({x}, {y}), {w}x{h}, drawn in {pw}x{ph} pixels")
    if (pw, ph) != (scaled(w), scaled(h)):
        raise Failure(f"the panel's buffer is {pw}x{ph}, not 1.5 times {w}x{h}")
    want_x = CLICK[0] - PANEL_W // 2
    want_y = CLICK[1] + POINTER_ICON_HALF + 1 + GAP
    if abs(w - PANEL_W) > 2 or abs(x - want_x) > 4 or abs(y - want_y) > 4:
        raise Failure(f"the panel at ({x}, {y}) {w}x{h} is not under the click at {CLICK}")
    time.sleep(1.0)  # the opening animation

    shot = screenshot(session)
    if shot[1:] != (scaled(SCREEN_W), scaled(SCREEN_H)):
        raise Failure(f"KWin's picture is {shot[1]}x{shot[2]}, not the 1.5x output's pixels")
    dx, dy = scaled(x), scaled(y)
    if args.shots:
        # The panel and a margin of the desktop around it, in device pixels.
        save_png(shot, os.path.join(args.shots, f"kwin-scale1.5-{args.appearance}.png"),
                 (dx - 15, dy - 15, dx + pw + 15, min(dy + ph + 15, shot[2])))
    # The panel in the output's device pixels: where KWin shows it, the
    # black of the empty desktop gives way to the panel's background.
    raw, sw, _ = shot

    def dark(px, py):
        i = (py * sw + px) * 4
        return max(raw[i:i + 3]) < 16
    mid = dy + scaled(40)
    left = next((px for px in range(dx - 20, dx + 20) if not dark(px, mid)), None)
    right = next((px for px in range(dx + pw + 20, dx + pw - 20, -1) if not dark(px, mid)), None)
    if left is None or right is None or abs(left - dx) > 2 or abs(right + 1 - (dx + pw)) > 2:
        raise Failure(f"KWin shows the panel from x {left} to {right}, not {dx} to {dx + pw - 1}: "
                      f"not one device pixel for each of its buffer's")
    rows = lum_rows(shot, (dx + 4, dy + 4, dx + pw - 4, min(dy + ph, shot[2]) - 4))
    found, blended = lines_and_blends(rows)
    log(f"lines in KWin's picture of the panel: {found}, blended into their neighbours: {blended}")
    if found < 3:
        raise Failure(f"{found} lines of the panel (its separators: under the header and "
                      f"between the rows) found in KWin's picture, not 3 or more")
    if blended:
        raise Failure(f"{blended} of the panel's {found} lines are blended into the rows around "
                      f"them: the panel is resampled, not drawn at 1.5")
    # The same picture as a panel drawn at 1x and enlarged to 1.5 would be,
    # and as one drawn at 2x and reduced: the measure sees both.
    for name, factors in (("drawn at 1x and enlarged", (1 / SCALE, SCALE)),
                          ("drawn at 2x and reduced", (2 / SCALE, SCALE / 2))):
        resampled = resample_rows(resample_rows(rows, factors[0]), factors[1])
        got, bad = lines_and_blends(resampled)
        log(f"the same picture as {name}: {got} lines, {bad} blended")
        if got and not bad:
            raise Failure(f"the measure sees no blend in the picture {name}: it tells nothing "
                          f"apart")

    # A second Activate closes it.
    closed = session.log_of("app").count("Panel's layer surface closed")
    activate(session, service, "Activate", *CLICK)
    wait_for("a second Activate to close the panel",
             lambda: session.log_of("app").count("Panel's layer surface closed") > closed, 10)
    log("a second Activate closed the panel")

    # The tray's menu, as a tray host asks for it: at 1.5 too.
    activate(session, service, "ContextMenu", *CLICK)
    wait_for("the tray's menu drawn at scale 1.5",
             lambda: "The tray's menu is drawn at scale 1.5" in session.log_of("app"), 10)
    log("the tray's menu is drawn at scale 1.5")
    if args.shots:
        time.sleep(0.5)
        save_png(screenshot(session),
                 os.path.join(args.shots, f"kwin-scale1.5-traymenu-{args.appearance}.png"))

    for p in servers:
        session.stop(p)
    if app.poll() is not None:
        raise Failure(f"the app ended ({app.returncode})")
    code = session.stop(app, timeout=30)
    if code != 0:
        raise Failure(f"SIGTERM ended the app with {code}, not a clean 0")
    log("SIGTERM quit the app cleanly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--kwin", default=shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland")
    parser.add_argument("--shots", help="save KWin's pictures (PNG) into this folder")
    parser.add_argument("--appearance", choices=("system", "light", "dark"), default="system",
                        help="the panel's palette (for the pictures)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if not os.path.exists(args.kwin):
        log("SKIP: kwin_wayland is not installed")
        return SKIP
    for tool in ("dbus-daemon", "gdbus", "git"):
        if shutil.which(tool) is None:
            log(f"SKIP: {tool} is not installed")
            return SKIP
    if args.shots and shutil.which("convert") is None:
        log("SKIP: convert is not installed")
        return SKIP
    # The watcher and the screenshots need Debian's GObject and D-Bus modules.
    python = shutil.which("python3", path="/usr/bin:/bin") or sys.executable
    try:
        import dbus  # noqa: F401
    except ImportError:
        log("SKIP: python3-dbus is not installed for this Python")
        return SKIP

    return run_in_session("berthline-kwin-e2e-", Session,
                          lambda session: run(args, session, python),
                          ("app.log", "kwin.log", "watcher.log"), args.keep)

if __name__ == "__main__":
    sys.exit(main())
