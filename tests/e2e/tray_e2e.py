#!/usr/bin/env python3
"""Berthline as a user meets it: the real program under Xvfb with a real tray.

    tray_e2e.py --app PATH --tray {xembed,sni,none}

xembed: Debian's trayer (XEmbed; the tray reports the icon's geometry).
sni:    gtk-sni-tray-standalone -w on a private session bus (StatusNotifier;
        no geometry, so the panel goes to the pointer and is kept on screen).
none:   no tray at all: the panel opens as an ordinary window with its note,
        and moves into the tray once one starts.

A loopback server in a temporary git repository on a named branch turns the
icon green; stopping it turns the icon gray. Everything started here is
stopped here, whatever happens.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import loopback_server

SCREEN_W, SCREEN_H = 1280, 800
STRIP_H = 64  # both trays sit in a bar at the top of the screen

GREEN = (52, 199, 89)
GRAY = (142, 142, 147)
ORANGE = (255, 149, 0)

NOTE = "No system tray found. On GNOME, turn on the AppIndicator extension."


SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def log(msg):
    print(f"[e2e] {msg}", flush=True)


class Session:
    """Owns every process the test starts and stops them in reverse order."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.procs = []
        self.daemons = []  # ids of processes that detached from us (the bus)
        self.env = dict(os.environ)

    def start(self, name, argv, **kw):
        out = open(os.path.join(self.tmp, f"{name}.log"), "wb")
        p = subprocess.Popen(argv, stdout=kw.pop("stdout", out), stderr=out,
                             env=kw.pop("env", self.env), start_new_session=True, **kw)
        self.procs.append((name, p))
        return p

    def stop(self, p, sig=signal.SIGTERM, timeout=5):
        if p.poll() is None and p.pid > 0:
            try:
                p.send_signal(sig)
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            except ProcessLookupError:
                pass
        return p.returncode

    def save_png(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        for _name, p in reversed(self.procs):
            self.stop(p)
        for pid in self.daemons:
            if pid > 0:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass


def run_in_session(prefix, make_session, body, logs, keep=False):
    """Runs body(session) in a session made by make_session(tmp) in a new
    temporary folder, and returns the test's exit status: 0 when it passed,
    SKIP when it raised Skip, 1 when it raised Failure. A failure leaves a
    screenshot (failure.png), prints the end of each log in `logs` (paths in
    the folder) and keeps the folder; otherwise it goes, unless `keep`."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    ok = False
    session = None
    try:
        session = make_session(tmp)
        body(session)
        ok = True
    except Skip as e:
        log(f"SKIP: {e}")
        ok = None
    except Failure as e:
        log(f"FAIL: {e}")
        if session and hasattr(session, "save_png"):
            try:
                session.save_png(os.path.join(tmp, "failure.png"))
            except Exception as shot_error:  # the picture only helps; the failure stands
                log(f"no failure.png: {shot_error}")
    finally:
        if session:
            session.close()
        if ok is False:
            for name in logs:
                path = os.path.join(tmp, name)
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        log(f"--- {name}\n{f.read()[-4000:]}")
            log(f"kept {tmp}")
        elif not keep:
            shutil.rmtree(tmp, ignore_errors=True)
    if ok:
        log("PASS")
    return 0 if ok else (SKIP if ok is None else 1)


def start_xvfb(session):
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                          f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset"],
                         pass_fds=(w,), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    session.procs.append(("Xvfb", p))
    os.close(w)
    number = b""
    deadline = time.time() + 20
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        raise Failure("Xvfb did not start")
    return ":" + number.decode().strip()


def start_session_bus(session):
    out = subprocess.run(["dbus-launch", "--sh-syntax"], capture_output=True, text=True,
                         env=session.env, check=True).stdout
    addr = re.search(r"DBUS_SESSION_BUS_ADDRESS='([^']+)'", out).group(1)
    pid = int(re.search(r"DBUS_SESSION_BUS_PID=(\d+)", out).group(1))
    session.env["DBUS_SESSION_BUS_ADDRESS"] = addr
    session.daemons.append(pid)
    return pid


def screenshot(env):
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                         capture_output=True, env=env, check=True).stdout
    if len(raw) != SCREEN_W * SCREEN_H * 3:
        raise Failure(f"unexpected screenshot size {len(raw)}")
    return raw


def pixel(raw, x, y):
    i = (y * SCREEN_W + x) * 3
    return raw[i], raw[i + 1], raw[i + 2]


def changed_box(before, after):
    """Bounding box of the pixels of the top strip that differ."""
    box = None
    for y in range(STRIP_H):
        row = y * SCREEN_W * 3
        a = before[row:row + SCREEN_W * 3]
        b = after[row:row + SCREEN_W * 3]
        if a == b:
            continue
        for x in range(SCREEN_W):
            if a[x * 3:x * 3 + 3] != b[x * 3:x * 3 + 3]:
                if box is None:
                    box = [x, y, x, y]
                else:
                    box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    return box


def count_colour(raw, box, colour, tol=6):
    n = 0
    for y in range(box[1], box[3] + 1):
        for x in range(box[0], box[2] + 1):
            p = pixel(raw, x, y)
            if all(abs(p[i] - colour[i]) <= tol for i in range(3)):
                n += 1
    return n


def tint_of(raw, box):
    counts = {name: count_colour(raw, box, c) for name, c in
              (("green", GREEN), ("gray", GRAY), ("orange", ORANGE))}
    name = max(counts, key=counts.get)
    return (name if counts[name] >= 8 else None), counts


# A loaded machine (a CI runner building beside us) can be several times
# slower than a quiet one; waits end as soon as their condition holds, so a
# generous limit costs nothing when things go well.
TIME_FACTOR = 3


def wait_for(what, check, timeout):
    deadline = time.time() + timeout * TIME_FACTOR
    last = None
    while time.time() < deadline:
        last = check()
        if last:
            return last
        time.sleep(0.25)
    raise Failure(f"timed out waiting for {what}")


def panel_windows(env):
    """Visible top-level windows about as wide as the panel."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Berthline$"],
                         capture_output=True, text=True, env=env).stdout.split()
    found = []
    for wid in out:
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True,
                              env=env).stdout
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", info, re.M))
        try:
            geo = (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                   int(fields["Width"]), int(fields["Height"]))
        except KeyError:
            continue
        if fields.get("Map State") == "IsViewable" and 300 <= geo[2] <= 380:
            found.append((wid, geo))
    return found


def check_on_screen(geo):
    x, y, w, h = geo
    if not (330 <= w <= 350):
        raise Failure(f"panel is {w} px wide, not about 340")
    if h > SCREEN_H:
        # Longer than the screen (a great many servers): its top stays on it.
        h = SCREEN_H - y
    if x < 0 or y < 0 or x + w > SCREEN_W or y + h > SCREEN_H:
        raise Failure(f"panel at {geo} is not wholly on the {SCREEN_W}x{SCREEN_H} screen")


# Where the first row sits in the panel: under the header, two lines tall.
HEADER_H = 40
ROW_H = 50


def save_shot(env, path):
    if os.environ.get("E2E_SHOTS"):
        subprocess.run(["import", "-window", "root", path], env=env, timeout=10)


def visible_windows(env, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "."],
                         capture_output=True, text=True, env=env).stdout.split()
    return set(out)


def clipboard(env):
    try:
        got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                             text=True, env=env, timeout=10)
    except subprocess.TimeoutExpired:
        return None
    return got.stdout if got.returncode == 0 else None


def copy_port(env, tmp, app, row_x, row_y, port):
    """Right-clicks the row and picks "Copy Port" from its menu by keyboard."""
    before = visible_windows(env, app.pid)
    subprocess.run(["xdotool", "mousemove", str(row_x), str(row_y), "click", "3"], env=env,
                   check=True)
    wait_for("the row's menu", lambda: visible_windows(env, app.pid) - before, 10)
    time.sleep(0.3)
    save_shot(env, os.path.join(tmp, "menu.png"))
    # The menu opens with nothing chosen: the first Down picks "Copy URL",
    # the second "Copy Port".
    subprocess.run(["xdotool", "key", "Down", "Down", "Return"], env=env, check=True)
    wait_for("the menu to close", lambda: not (visible_windows(env, app.pid) - before), 10)
    copied = wait_for("the port on the clipboard", lambda: clipboard(env), 10)
    if copied != str(port):
        raise Failure(f"Copy Port put {copied!r} on the clipboard, not {port}")
    log(f"Copy Port copied {copied}")


def changed_in_band(before, after, y0, y1, x0, x1):
    box = None
    for y in range(y0, y1):
        for x in range(x0, x1):
            if pixel(before, x, y) != pixel(after, x, y):
                box = [x, y, x, y] if box is None else [min(box[0], x), min(box[1], y),
                                                        max(box[2], x), max(box[3], y)]
    return box


def kill_with_button(env, tmp, geo, row_x, row_y, server):
    """Hovers the row, finds its Kill button as it fades in, and clicks it."""
    # Away from the row first, so the hover starts from a resting row.
    subprocess.run(["xdotool", "mousemove", str(geo[0] + 10), str(geo[1] + 10)], env=env,
                   check=True)
    time.sleep(0.4)
    rest = screenshot(env)
    subprocess.run(["xdotool", "mousemove", str(row_x), str(row_y)], env=env, check=True)
    time.sleep(0.3)
    hovered = screenshot(env)
    save_shot(env, os.path.join(tmp, "hover.png"))
    top = geo[1] + HEADER_H
    box = changed_in_band(rest, hovered, top, top + 32, geo[0] + geo[2] // 2,
                          geo[0] + geo[2])
    if box is None:
        raise Failure("hovering the row showed no buttons")
    dot = count_colour(hovered, (geo[0], top, geo[0] + geo[2] // 2, top + ROW_H), GREEN)
    if dot == 0:
        raise Failure("no green dot in the row before Kill")
    # "Kill" is the left one of the two; its label starts at the box's left.
    kx, ky = box[0] + 6, (box[1] + box[3]) // 2
    log(f"row buttons at {box}; clicking Kill at ({kx}, {ky})")
    subprocess.run(["xdotool", "mousemove", str(kx), str(ky), "click", "1"], env=env,
                   check=True)
    try:
        code = server.wait(5 * TIME_FACTOR)
    except subprocess.TimeoutExpired:
        raise Failure("the server still runs after Kill") from None
    log(f"Kill stopped the server ({code})")

    def row_gone():
        found = panel_windows(env)
        if not found:
            raise Failure("the panel closed after Kill")
        x, y, w, h = found[0][1]
        h = min(h, SCREEN_H - y)
        return count_colour(screenshot(env), (x, y, x + w - 1, y + h - 1), GREEN) == 0
    wait_for("the row to leave the panel", row_gone, 10)
    save_shot(env, os.path.join(tmp, "killed.png"))
    log("the row left the panel")


def make_repo(tmp):
    repo = os.path.join(tmp, "webshop")
    os.makedirs(repo)
    git = ["git", "-C", repo, "-c", "user.name=e2e", "-c", "user.email=e2e@localhost"]
    subprocess.run(["git", "init", "-q", "-b", "e2e-branch", repo], check=True)
    with open(os.path.join(repo, "README"), "w") as f:
        f.write("test\n")
    subprocess.run(git + ["add", "README"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "init"], check=True)
    return repo


def start_server(session, repo):
    p = session.start("server", loopback_server.command(sys.executable, 300), cwd=repo,
                      stdout=subprocess.PIPE)
    port = int(p.stdout.readline())
    log(f"server listening on 127.0.0.1:{port} in a repository on e2e-branch")
    return p, port


def write_settings(home):
    conf = os.path.join(home, ".config", "Berthline")
    os.makedirs(conf)
    with open(os.path.join(conf, "Berthline.conf"), "w") as f:
        f.write("[General]\nrefreshInterval=2\nhasCompletedOnboarding=true\ndebugLogging=true\n")


def start_tray(session, kind):
    if kind == "xembed":
        return session.start("trayer", ["trayer", "--edge", "top", "--align", "right",
                                        "--widthtype", "request", "--height", "24",
                                        "--SetDockType", "true", "--SetPartialStrut", "true"])
    return session.start("sni-tray", ["gtk-sni-tray-standalone", "-w", "--top", "--end",
                                      "-s", "24"])


def run(args, session):
    tmp = session.tmp
    home = os.path.join(tmp, "home")
    runtime = os.path.join(tmp, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    write_settings(home)
    env = session.env
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb", "LC_ALL": "C.UTF-8",
                "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
    env.pop("WAYLAND_DISPLAY", None)
    if "ASAN_OPTIONS" in env:
        # Under AddressSanitizer every memory error still stops the app, but
        # leak checking is off here: Mesa's driver module is unloaded before
        # exit and leaves allocations that name no module to suppress. The
        # unit tests check our own code for leaks.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    env["DISPLAY"] = start_xvfb(session)
    log(f"Xvfb on {env['DISPLAY']}")
    bus_pid = start_session_bus(session)
    repo = make_repo(tmp)

    if args.tray == "none":
        return run_without_tray(args, session, repo, bus_pid)

    tray = start_tray(session, args.tray)
    time.sleep(2.0)
    if tray.poll() is not None:
        raise Failure(f"the {args.tray} tray did not start")
    before = screenshot(env)

    app = session.start("app", [args.app])
    log("app started; waiting for its gray icon")

    def icon_with(tint):
        def check():
            if app.poll() is not None:
                raise Failure(f"the app exited with {app.returncode}")
            shot = screenshot(env)
            box = changed_box(before, shot)
            if not box:
                return None
            name, counts = tint_of(shot, box)
            return (box, counts) if name == tint else None
        return check

    def any_icon():
        for tint in ("gray", "green", "orange"):
            found = icon_with(tint)()
            if found:
                return tint, found
        return None

    tint, (box, counts) = wait_for("the tray icon", any_icon, 20)
    if tint == "green":
        # Berthline lists every dev server of the user: with others listening
        # on this machine, the icon cannot show this test's server alone.
        raise Skip("other dev servers are listening on this machine")
    if tint != "gray":
        raise Failure(f"the first icon is {tint}, not gray {counts}")
    log(f"gray icon at {box} {counts}")

    server, port = start_server(session, repo)
    box, counts = wait_for("the icon to turn green", icon_with("green"), 15)
    log(f"green icon at {box} {counts}")

    cx, cy = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
    subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "1"], env=env, check=True)
    (wid, geo), = wait_for("the panel window", lambda: panel_windows(env)[:1] or None, 15)
    log(f"panel window {wid} at {geo}")
    check_on_screen(geo)
    if args.tray == "xembed" and not (geo[1] >= box[3]):
        raise Failure(f"panel at {geo} is not below the icon at {box}")
    # The panel hangs near the icon in the top-right corner.
    if geo[0] + geo[2] < SCREEN_W - 200 or geo[1] > 120:
        raise Failure(f"panel at {geo} is not near the tray icon at {box}")

    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    wait_for("Escape to hide the panel", lambda: not panel_windows(env), 10)
    log("Escape hid the panel")

    # A click opens it again, a second click closes it. The first click
    # may be only a few hundred milliseconds back: a StatusNotifier host's
    # GTK would take this one for the second half of a double click and
    # send Activate twice, which opens and closes the panel at once.
    time.sleep(0.6)  # a fresh click, not a double click
    subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "1"], env=env, check=True)
    wait_for("the panel to open again", lambda: panel_windows(env), 10)
    time.sleep(0.6)  # a second click, not a double click
    subprocess.run(["xdotool", "click", "1"], env=env, check=True)
    wait_for("a second click to close the panel", lambda: not panel_windows(env), 10)
    log("clicks toggle the panel")

    # The server's row: its menu copies the port, and its Kill button stops
    # the server, which leaves the list and turns the icon gray.
    time.sleep(0.6)  # a fresh click, not a double click
    subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "1"], env=env, check=True)
    (wid, geo), = wait_for("the panel", lambda: panel_windows(env)[:1] or None, 10)
    time.sleep(0.5)  # let the opening animation settle
    row_x, row_y = geo[0] + geo[2] // 3, geo[1] + HEADER_H + ROW_H // 2
    copy_port(env, tmp, app, row_x, row_y, port)
    kill_with_button(env, tmp, geo, row_x, row_y, server)
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    wait_for("Escape to hide the panel", lambda: not panel_windows(env), 10)
    box, counts = wait_for("the icon to turn gray", icon_with("gray"), 15)
    log(f"gray again at {box} {counts}")

    second = subprocess.run([args.app], env=env, capture_output=True, timeout=30)
    if second.returncode != 0:
        raise Failure(f"the second instance exited with {second.returncode}")
    if app.poll() is not None:
        raise Failure("the first instance ended when the second started")
    wait_for("the second launch to show the first one's panel",
             lambda: panel_windows(env), 10)
    log("a second launch exited 0 and showed the running panel")

    code = session.stop(app)
    if code != 0:
        raise Failure(f"SIGTERM ended the app with {code}, not a clean 0")
    shot = screenshot(env)
    box = changed_box(before, shot)
    if box and tint_of(shot, box)[0] is not None:
        raise Failure("the tray icon stayed after the app quit")
    log("SIGTERM quit cleanly and the icon went with the process")


def run_without_tray(args, session, repo, bus_pid):
    env = session.env
    app = session.start("app", [args.app])
    (wid, geo), = wait_for("the standalone window", lambda: panel_windows(env)[:1] or None, 20)
    log(f"standalone window {wid} at {geo}")
    check_on_screen(geo)
    time.sleep(1.0)
    with open(os.path.join(session.tmp, "app.log"), "rb") as f:
        logged = f.read().decode(errors="replace")
    journal = os.path.exists("/run/systemd/journal/socket")
    if not journal and logged.count(NOTE) != 1:
        raise Failure(f"the missing tray was logged {logged.count(NOTE)} times, not once")

    # Polling goes on without a tray: a server shows up as a row with its
    # green dot, in place of the (taller) empty state, and the window follows
    # its content's height.
    start_server(session, repo)

    def row_shown():
        shot = screenshot(env)
        for _, g in panel_windows(env):
            box = [max(g[0], 0), max(g[1], 0), min(g[0] + g[2], SCREEN_W) - 1,
                   min(g[1] + g[3], SCREEN_H) - 1]
            if g[3] != geo[3] and count_colour(shot, box, GREEN, tol=24) >= 4:
                return [g]
        return None
    grown = wait_for("a row for the server", row_shown, 15)
    check_on_screen(grown[0])
    log("polling runs without a tray")

    # A tray appears: the window gives way to the tray item.
    before = screenshot(env)
    start_tray(session, "xembed")
    wait_for("the window to move into the tray", lambda: not panel_windows(env), 15)

    def green_icon():
        shot = screenshot(env)
        box = changed_box(before, shot)
        return box and tint_of(shot, box)[0] == "green"
    wait_for("a green icon in the new tray", green_icon, 15)
    log("moved into the tray when one appeared")
    if session.stop(app) != 0:
        raise Failure("SIGTERM did not quit cleanly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--tray", choices=("xembed", "sni", "none"), required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    return run_in_session("berthline-e2e-", Session, lambda session: run(args, session),
                          ("app.log", "trayer.log", "sni-tray.log"), args.keep)


if __name__ == "__main__":
    sys.exit(main())
