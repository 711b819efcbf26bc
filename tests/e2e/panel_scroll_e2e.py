#!/usr/bin/env python3
"""A panel longer than the screen, as a user meets it: the real program under
Xvfb (1280x800) with Debian's trayer at the top, and 40 loopback servers of
its own, each in a git repository.

    panel_scroll_e2e.py --app PATH [--appearance light|dark] [--shots DIR]

The panel must stay on the screen below the tray bar, leave the icon
uncovered, and scroll by the wheel under a header that stays put until its
last row shows, just as End puts it. Everything started here is stopped
here, whatever happens.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import loopback_server
import tray_e2e
from tray_e2e import (SCREEN_H, SCREEN_W, Failure, Session, changed_box, log, panel_windows,
                      run_in_session, screenshot, start_session_bus, start_tray, start_xvfb,
                      tint_of, wait_for)

SERVERS = 40
GREEN = tray_e2e.GREEN


def make_repos(tmp, count):
    repos = []
    for i in range(count):
        repo = os.path.join(tmp, f"scroll-{i:02d}")
        git = ["git", "-C", repo, "-c", "user.name=e2e", "-c", "user.email=e2e@localhost"]
        subprocess.run(["git", "init", "-q", "-b", f"branch-{i:02d}", repo], check=True)
        with open(os.path.join(repo, "README"), "w") as f:
            f.write("test\n")
        subprocess.run(git + ["add", "README"], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "init"], check=True)
        repos.append(repo)
    return repos


def listed_ports(app, env):
    """The ports `berthline list` shows, in its order."""
    out = subprocess.run([app, "list", "--json"], capture_output=True, text=True, env=env,
                         timeout=60)
    if out.returncode not in (0, 1):
        raise Failure(f"berthline list exited with {out.returncode}: {out.stderr}")
    try:
        return [int(e["port"]) for e in json.loads(out.stdout)["entries"]]
    except (ValueError, KeyError, TypeError):
        raise Failure(f"berthline list printed no JSON list: {out.stdout[:200]!r}") from None


def crop(raw, geo):
    """The panel's pixels, row by row, clipped to the screen."""
    x, y, w, h = geo
    h = min(h, SCREEN_H - y)
    return [raw[((y + r) * SCREEN_W + x) * 3:((y + r) * SCREEN_W + x + w) * 3] for r in range(h)]


def same(a, b):
    """Whether two crops show the same thing: a moved row changes thousands
    of pixels, while the driver's rounding leaves the odd pixel one level
    off."""
    if len(a) != len(b):
        return False
    off = 0
    for la, lb in zip(a, b):
        if la == lb:
            continue
        off += sum(1 for i in range(0, len(la), 3)
                   if max(abs(la[i + k] - lb[i + k]) for k in range(3)) > 8)
    return off < 20


def green_rows(panel, w, tol=24):
    """The panel's pixel rows holding the green of a row's dot."""
    found = []
    for r, line in enumerate(panel):
        for c in range(w // 3):
            p = line[c * 3:c * 3 + 3]
            if all(abs(p[i] - GREEN[i]) <= tol for i in range(3)):
                found.append(r)
                break
    return found


def dots(rows):
    """Groups consecutive pixel rows into dots: (top, bottom) of each."""
    groups = []
    for r in rows:
        if groups and r == groups[-1][1] + 1:
            groups[-1][1] = r
        else:
            groups.append([r, r])
    return groups


def shot_to(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, timeout=10, check=True)
    log(f"screenshot {path}")


def run(args, session):
    tmp = session.tmp
    home = os.path.join(tmp, "home")
    runtime = os.path.join(tmp, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    conf = os.path.join(home, ".config", "Berthline")
    os.makedirs(conf)
    with open(os.path.join(conf, "Berthline.conf"), "w") as f:
        f.write("[General]\nrefreshInterval=2\nhasCompletedOnboarding=true\ndebugLogging=true\n"
                f"appearance={args.appearance}\n")
    env = session.env
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb", "LC_ALL": "C.UTF-8",
                "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
    env.pop("WAYLAND_DISPLAY", None)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # Mesa's unloaded driver, as in tray_e2e
    env["DISPLAY"] = start_xvfb(session)
    log(f"Xvfb on {env['DISPLAY']}")
    start_session_bus(session)

    ours = set()
    for i, repo in enumerate(make_repos(tmp, SERVERS)):
        p = session.start(f"server-{i:02d}", loopback_server.command(sys.executable, 300),
                          cwd=repo, stdout=subprocess.PIPE)
        ours.add(int(p.stdout.readline()))
    log(f"{len(ours)} servers listening on loopback, each in a git repository")

    def all_listed():
        listed = listed_ports(args.app, env)
        return listed if ours <= set(listed) else None
    listed = wait_for("berthline list to show our servers", all_listed, 30)
    log(f"berthline list shows {len(listed)} servers, our {len(ours)} among them")

    tray = start_tray(session, "xembed")
    time.sleep(2.0)
    if tray.poll() is not None:
        raise Failure("trayer did not start")
    before = screenshot(env)
    app = session.start("app", [args.app])

    def green_icon():
        if app.poll() is not None:
            raise Failure(f"the app exited with {app.returncode}")
        shot = screenshot(env)
        box = changed_box(before, shot)
        return box if box and tint_of(shot, box)[0] == "green" else None
    icon = wait_for("the green tray icon", green_icon, 20)
    log(f"green icon at {icon}")
    # A poll or two, so the panel opens on the whole list.
    time.sleep(3.0)

    cx, cy = (icon[0] + icon[2]) // 2, (icon[1] + icon[3]) // 2
    subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "1"], env=env, check=True)
    (wid, geo), = wait_for("the panel window", lambda: panel_windows(env)[:1] or None, 15)
    time.sleep(0.8)  # the opening settles
    (wid, geo), = panel_windows(env)[:1]
    log(f"panel window {wid} at {geo}")
    x, y, w, h = geo
    if x < 0 or y < 0 or x + w > SCREEN_W or y + h > SCREEN_H:
        raise Failure(f"panel at {geo} is not wholly on the {SCREEN_W}x{SCREEN_H} screen")
    ix0, iy0, ix1, iy1 = icon
    if x <= ix1 and ix0 < x + w and y <= iy1 and iy0 < y + h:
        raise Failure(f"panel at {geo} covers the tray icon at {icon}")
    if y <= iy1:
        raise Failure(f"panel at {geo} is not below the icon at {icon}")
    if SCREEN_H - (y + h) > 60:
        raise Failure(f"panel at {geo} stops short of the screen's bottom with rows to show")

    top = screenshot(env)
    if args.shots:
        shot_to(env, os.path.join(args.shots, f"scroll-top-{args.appearance}.png"))
    header = crop(top, (x, y, w, 36))
    first = dots(green_rows(crop(top, geo), w))
    if len(first) < 8:
        raise Failure(f"only {len(first)} rows show in the panel at the top of its list")
    log(f"{len(first)} rows show at the top of the list")

    # The wheel over the list, one notch at a time, until nothing moves.
    subprocess.run(["xdotool", "mousemove", str(x + w // 3), str(y + h // 2)], env=env,
                   check=True)
    last = top
    notches = 0
    while True:
        subprocess.run(["xdotool", "click", "--repeat", "5", "--delay", "30", "5"], env=env,
                       check=True)
        notches += 5
        time.sleep(0.6)  # a wheel flick runs out
        if args.shots and notches == 5:
            shot_to(env, os.path.join(args.shots, f"scroll-moving-{args.appearance}.png"))
        now = screenshot(env)
        if same(crop(now, geo), crop(last, geo)):
            break
        last = now
        if notches > 400:
            raise Failure("the list still moves after 400 wheel notches")
    log(f"the list stopped after {notches} wheel notches")
    if args.shots:
        shot_to(env, os.path.join(args.shots, f"scroll-end-{args.appearance}.png"))
    # The pointer onto the title, so that no row shows its hover from here on.
    subprocess.run(["xdotool", "mousemove", str(x + 30), str(y + 18)], env=env, check=True)
    time.sleep(0.6)
    last = screenshot(env)
    if same(crop(last, geo), crop(top, geo)):
        raise Failure("the wheel did not scroll the list")
    if not same(crop(last, (x, y, w, 36)), header):
        raise Failure("the header moved or changed while the list scrolled")

    # At the end the last row shows whole: its dot sits a row's height
    # above the panel's bottom, with the list's padding under the row.
    def at_end(raw, when):
        found = dots(green_rows(crop(raw, geo), w))
        if not found:
            raise Failure(f"no row shows {when}")
        gap = h - found[-1][1]
        if not (10 <= gap <= 60):
            raise Failure(f"{when} the lowest dot is {gap} px above the panel's bottom: "
                          "no whole last row")
        return gap
    gap = at_end(last, "after the wheel")

    # Home and End: the same places by key. Other servers of the machine may
    # come and go meanwhile, so the rows are matched by where their dots sit,
    # once the scroll bar the keys showed has faded.
    def settled():
        a = screenshot(env)
        time.sleep(0.3)
        b = screenshot(env)
        return b if same(crop(a, geo), crop(b, geo)) else None
    subprocess.run(["xdotool", "key", "Home"], env=env, check=True)
    time.sleep(1.0)
    home = wait_for("the list to settle after Home", settled, 10)
    if dots(green_rows(crop(home, geo), w))[0] != first[0]:
        raise Failure("Home did not bring the list back to its first row")
    subprocess.run(["xdotool", "key", "End"], env=env, check=True)
    time.sleep(1.0)
    end = wait_for("the list to settle after End", settled, 10)
    if at_end(end, "after End") != gap:
        raise Failure("End and the wheel left the last row at different places")
    if not same(crop(end, (x, y, w, 36)), header):
        raise Failure("the header moved or changed while the list scrolled")
    log("the last row shows whole at the end; Home and End agree with the wheel")

    if panel_windows(env)[0][1] != geo:
        raise Failure("the panel window moved or resized while its list scrolled")
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    wait_for("Escape to hide the panel", lambda: not panel_windows(env), 10)
    if session.stop(app) != 0:
        raise Failure("SIGTERM did not quit cleanly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--appearance", choices=("light", "dark"), default="light")
    parser.add_argument("--shots", help="save screenshots of the panel in this folder")
    args = parser.parse_args()

    return run_in_session("berthline-scroll-e2e-", Session,
                          lambda session: run(args, session), ("app.log",))


if __name__ == "__main__":
    sys.exit(main())
