#!/usr/bin/env python3
"""The panel from the keyboard and through a screen reader: the real program
under Xvfb with Debian's trayer, its accessibility bridge on an AT-SPI bus
of the test's own (at-spi-bus-launcher inside a private session bus), read
with pyatspi as a screen reader reads it.

    atspi_e2e.py --app PATH

Every button has a name and every row is one named list item; Down and Up
move the focus as AT-SPI reports it; Enter opens the focused row through a
$BROWSER stand-in; Ctrl+C puts its address on the clipboard; the Menu key
opens its menu and Escape closes only that; Delete stops exactly that
server. Everything started here is stopped here, whatever happens.
"""

import argparse
import os
import subprocess
import sys
import time

import loopback_server
from tray_e2e import (Failure, Session, changed_box, clipboard, log, panel_windows,
                      run_in_session, screenshot, start_session_bus, start_tray, start_xvfb,
                      tint_of, visible_windows, wait_for)

PROJECTS = [("alpha-shop", "main"), ("beta-api", "feature/login"), ("gamma-docs", "docs")]
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def make_repo(tmp, name, branch):
    repo = os.path.join(tmp, name)
    git = ["git", "-C", repo, "-c", "user.name=e2e", "-c", "user.email=e2e@localhost"]
    subprocess.run(["git", "init", "-q", "-b", branch, repo], check=True)
    with open(os.path.join(repo, "README"), "w") as f:
        f.write("test\n")
    subprocess.run(git + ["add", "README"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "init"], check=True)
    return repo


def write_browser(tmp):
    """A $BROWSER that notes the address it was given and stays a moment, as
    a browser's launcher does."""
    opened = os.path.join(tmp, "opened.txt")
    path = os.path.join(tmp, "browser.sh")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened}"\nsleep 1\n')
    os.chmod(path, 0o755)
    return path, opened


def key(env, *names):
    subprocess.run(["xdotool", "key", *names], env=env, check=True)
    time.sleep(0.3)


class Reader:
    """The app as a screen reader sees it, through pyatspi."""

    def __init__(self, pyatspi, pid):
        self.pyatspi = pyatspi
        self.pid = pid

    def app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            try:
                if child is not None and child.get_process_id() == self.pid:
                    return child
            except Exception:
                continue
        return None

    def walk(self, node, depth=0):
        if node is None or depth > 40:
            return
        yield node
        try:
            count = node.childCount
        except Exception:
            return
        for i in range(count):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            yield from self.walk(child, depth + 1)

    def nodes(self):
        app = self.app()
        return list(self.walk(app)) if app is not None else []

    def of_role(self, role):
        return [n for n in self.nodes() if n.getRole() == role]

    def states(self, node):
        return node.getState()

    def rows(self):
        return self.of_role(self.pyatspi.ROLE_LIST_ITEM)

    def focused_row(self):
        for row in self.rows():
            if self.states(row).contains(self.pyatspi.STATE_FOCUSED):
                return row.name
        return None


def run(args, session):
    tmp = session.tmp
    home = os.path.join(tmp, "home")
    runtime = os.path.join(tmp, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    conf = os.path.join(home, ".config", "Berthline")
    os.makedirs(conf)
    with open(os.path.join(conf, "Berthline.conf"), "w") as f:
        f.write("[General]\nrefreshInterval=2\nhasCompletedOnboarding=true\ndebugLogging=true\n")
    browser, opened = write_browser(tmp)
    env = session.env
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb", "LC_ALL": "C.UTF-8",
                "GDK_BACKEND": "x11", "BROWSER": browser,
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("NO_AT_BRIDGE", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # Mesa's unloaded driver, as in tray_e2e
    env["DISPLAY"] = start_xvfb(session)
    start_session_bus(session)
    if not os.access(BUS_LAUNCHER, os.X_OK):
        raise Failure(f"{BUS_LAUNCHER} is missing (at-spi2-core)")
    session.start("at-spi-bus", [BUS_LAUNCHER, "--launch-immediately"])
    # pyatspi finds the bus through the session bus it is started on.
    os.environ.update({k: env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY")})
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    wait_for("the accessibility bus", lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], env=env, capture_output=True).returncode == 0, 15)
    import pyatspi

    servers = {}
    for name, branch in PROJECTS:
        repo = make_repo(tmp, name, branch)
        p = session.start(f"server-{name}", loopback_server.command(sys.executable, 300),
                          cwd=repo, stdout=subprocess.PIPE)
        servers[name] = (p, int(p.stdout.readline()))
    log("servers: " + ", ".join(f"{n} on {port}" for n, (_, port) in servers.items()))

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
    reader = Reader(pyatspi, app.pid)

    def ours_listed():
        names = [r.name for r in reader.rows()]
        return names if all(any(n.startswith(p + ",") for n in names) for p in servers) else None

    cx, cy = (icon[0] + icon[2]) // 2, (icon[1] + icon[3]) // 2
    subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "1"], env=env, check=True)
    wait_for("the panel window", lambda: panel_windows(env)[:1] or None, 15)
    # The pointer off the panel, so no row shows its hover.
    subprocess.run(["xdotool", "mousemove", "5", str(cy + 400)], env=env, check=True)
    names = wait_for("our rows in the accessible tree", ours_listed, 20)
    log(f"rows read: {names}")

    # Every button is named; the header's by what they do, the rows' with
    # the server they act on.
    buttons = [b.name for b in reader.of_role(pyatspi.ROLE_PUSH_BUTTON)]
    log(f"buttons read: {buttons}")
    if not buttons or any(not b for b in buttons):
        raise Failure(f"a button has no name: {buttons}")
    for wanted in ("Kill all servers", "Quit Berthline", "More"):
        if wanted not in buttons:
            raise Failure(f"no button named {wanted!r} in {buttons}")
    for name, (_, port) in servers.items():
        rows = [n for n in names if n.startswith(name + ",")]
        if len(rows) != 1:
            raise Failure(f"{name} is read as {len(rows)} rows: {rows}")
        if f"port {port}" not in rows[0]:
            raise Failure(f"the row of {name} does not say its port: {rows[0]!r}")
        if f"Kill {name} on port {port}" not in buttons:
            raise Failure(f"no Kill button named with {name} on port {port}")

    # The focus starts on the first row and follows Down and Up.
    first = wait_for("a focused row", reader.focused_row, 10)
    if first != names[0]:
        raise Failure(f"the focus opened on {first!r}, not the first row {names[0]!r}")
    key(env, "Down")
    second = wait_for("the focus on the second row",
                      lambda: reader.focused_row() if reader.focused_row() == names[1] else None, 5)
    key(env, "Up")
    wait_for("the focus back on the first row",
             lambda: reader.focused_row() == names[0] or None, 5)
    log(f"Down moved the focus to {second!r}, Up back to {names[0]!r}")

    def ours(row_name):
        for name, (p, port) in servers.items():
            if row_name.startswith(name + ","):
                return name, p, port
        raise Failure(f"the focused row {row_name!r} is not one of ours")

    # Down to one of ours (the machine's own servers are not listed here:
    # the test runs in a network namespace of its own).
    name, server, port = ours(names[0])
    key(env, "Return")
    got = wait_for("the browser stand-in to be started",
                   lambda: open(opened).read().split() if os.path.exists(opened) else None, 10)
    if got != [f"http://localhost:{port}"]:
        raise Failure(f"Enter opened {got}, not http://localhost:{port}")
    log(f"Enter opened {got[0]}")
    key(env, "ctrl+c")
    copied = wait_for("the address on the clipboard", lambda: clipboard(env), 10)
    if copied != f"http://localhost:{port}":
        raise Failure(f"Ctrl+C copied {copied!r}")
    log(f"Ctrl+C copied {copied}")

    shown = visible_windows(env, app.pid)
    key(env, "Menu")
    wait_for("the row's menu", lambda: visible_windows(env, app.pid) - shown or None, 10)
    key(env, "Escape")
    wait_for("Escape to close the menu",
             lambda: not (visible_windows(env, app.pid) - shown) or None, 10)
    time.sleep(0.5)
    if not panel_windows(env):
        raise Failure("Escape in the row's menu closed the panel too")
    if reader.focused_row() != names[0]:
        raise Failure(f"after the menu the focus is on {reader.focused_row()!r}")
    log("the Menu key opened the row's menu; Escape closed it and left the panel open")

    # Delete stops the focused server and no other.
    key(env, "Down")
    target = ours(wait_for("the focus on the second row",
                           lambda: reader.focused_row() == names[1] and names[1] or None, 5))
    key(env, "Delete")
    wait_for(f"{target[0]} to stop", lambda: target[1].poll() is not None or None, 10)
    time.sleep(1.0)
    alive = [n for n, (p, _) in servers.items() if p.poll() is None]
    if sorted(alive) != sorted(n for n in servers if n != target[0]):
        raise Failure(f"Delete on {target[0]} left {alive} running")
    log(f"Delete stopped {target[0]} and only it")

    key(env, "Escape")
    wait_for("Escape to hide the panel", lambda: not panel_windows(env), 10)
    if session.stop(app) != 0:
        raise Failure("SIGTERM did not quit cleanly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    args = parser.parse_args()
    return run_in_session("berthline-atspi-e2e-", Session,
                          lambda session: run(args, session), ("app.log",))


if __name__ == "__main__":
    sys.exit(main())
