#!/usr/bin/env python3
"""Installs the Debian package on this machine, uses it, and removes it again.

    package_install.py --build-dir DIR --version V --e2e-dir DIR

Needs root and a machine that may change (CI's throwaway one); skips
otherwise, and when a berthline package or program is already there.

1. `apt-get install ./berthline_<version>_<arch>.deb`;
2. /usr/bin/berthline --version;
3. under Xvfb with trayer: the installed program's tray icon appears, and no
   install offer (or any other window) opens;
4. "Start at Login" from the tray icon's menu writes an autostart entry that
   names /usr/bin/berthline; `dex -a` with that config folder starts the
   program (its tray icon appears again); turned off from that instance's
   menu, the entry is gone and `dex -a` starts nothing;
5. `apt-get remove -y berthline`, and /usr/bin/berthline is gone.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PROGRAM = "/usr/bin/berthline"
ENTRY = "autostart/app.berthline.Berthline.desktop"

e2e = None  # tray_e2e, imported from --e2e-dir


def log(msg):
    print(f"[package] {msg}", flush=True)


class Skip(Exception):
    pass


def apt(args, env):
    """apt-get, waiting for the package lock if another install holds it."""
    deadline = time.time() + 180
    while True:
        got = subprocess.run(["apt-get", "-y", "-q", "--no-install-recommends"] + args,
                             capture_output=True, text=True, env=env)
        busy = "Could not get lock" in got.stderr or "is held by process" in got.stderr
        if got.returncode == 0 or not busy or time.time() > deadline:
            return got
        time.sleep(3)


def package_installed():
    got = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "berthline"],
                         capture_output=True, text=True)
    return "install ok installed" in got.stdout


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def ours_running(config):
    """Pids of the installed program running with this test's config folder."""
    mark = f"XDG_CONFIG_HOME={config}".encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or exe_of(int(name)) != PROGRAM:
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            pass
    return found


def big_windows(env, pid):
    """Visible windows of the process larger than a tray icon (a dialog, the panel)."""
    found = []
    for wid in e2e.visible_windows(env, pid):
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True,
                              env=env).stdout
        size = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Width", "Height"):
                size[key] = int(value)
        if size.get("Width", 0) > 64 or size.get("Height", 0) > 64:
            found.append((wid, size))
    return found


class Tray:
    """Xvfb, a session bus and trayer, with the tray strip as it is empty."""

    def __init__(self, session):
        self.session = session
        self.env = session.env
        self.env["DISPLAY"] = e2e.start_xvfb(session)
        e2e.start_session_bus(session)
        tray = e2e.start_tray(session, "xembed")
        time.sleep(2.0)
        if tray.poll() is not None:
            raise e2e.Failure("trayer did not start")
        self.empty = e2e.screenshot(self.env)

    def icon(self):
        """The box of whatever icon shows in the tray strip, or None."""
        shot = e2e.screenshot(self.env)
        box = e2e.changed_box(self.empty, shot)
        return box if box and e2e.tint_of(shot, box)[0] is not None else None

    def wait_for_icon(self, proc):
        def check():
            if proc.poll() is not None:
                raise e2e.Failure(f"{PROGRAM} exited with {proc.returncode}")
            return self.icon()
        return e2e.wait_for("the tray icon", check, 20)

    def toggle_start_at_login(self, box, pid):
        """Right-clicks the icon and picks "Start at Login" by keyboard."""
        before = e2e.visible_windows(self.env, pid)
        cx, cy = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "3"], env=self.env,
                       check=True)
        e2e.wait_for("the tray menu", lambda: e2e.visible_windows(self.env, pid) - before, 10)
        time.sleep(0.3)
        # Nothing is chosen when the menu opens: "Open Berthline", then
        # (past the separator) "Start at Login".
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], env=self.env, check=True)
        e2e.wait_for("the menu to close",
                     lambda: not (e2e.visible_windows(self.env, pid) - before), 10)


def read_entry(config):
    try:
        with open(os.path.join(config, ENTRY), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def stop(session, proc_or_pid):
    if isinstance(proc_or_pid, int):
        if proc_or_pid > 0 and exe_of(proc_or_pid) == PROGRAM:
            os.kill(proc_or_pid, signal.SIGTERM)
            e2e.wait_for("the app to end", lambda: exe_of(proc_or_pid) is None, 10)
        return
    if session.stop(proc_or_pid) != 0:
        raise e2e.Failure(f"SIGTERM ended {PROGRAM} with {proc_or_pid.returncode}")


def use_installed(session, args):
    env = session.env
    got = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True, timeout=30)
    if got.returncode != 0 or got.stdout.strip() != f"Berthline {args.version}":
        raise e2e.Failure(f"--version said {got.stdout!r} ({got.returncode})")
    log(f"{PROGRAM} --version: {got.stdout.strip()}")

    home = os.path.join(session.tmp, "home")
    config = os.path.join(home, ".config")
    runtime = os.path.join(session.tmp, "run")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(home)
    e2e.write_settings(home)
    env.update({"HOME": home, "XDG_CONFIG_HOME": config, "XDG_RUNTIME_DIR": runtime,
                "XDG_CONFIG_DIRS": os.path.join(session.tmp, "no-system-config"),
                "QT_QPA_PLATFORM": "xcb", "LC_ALL": "C.UTF-8", "NO_AT_BRIDGE": "1"})
    env.pop("WAYLAND_DISPLAY", None)
    tray = Tray(session)

    app = session.start("app", [PROGRAM])
    box = tray.wait_for_icon(app)
    log(f"the installed program's icon is in the tray at {box}")
    time.sleep(1.5)
    if big_windows(env, app.pid):
        raise e2e.Failure(f"a window opened beside the tray icon: {big_windows(env, app.pid)}")
    log("no install offer or other window opened")

    tray.toggle_start_at_login(box, app.pid)
    entry = e2e.wait_for("the autostart entry", lambda: read_entry(config), 10)
    if f'\nExec="{PROGRAM}"\n' not in entry:
        raise e2e.Failure(f"the autostart entry does not start {PROGRAM}:\n{entry}")
    validated = subprocess.run(["desktop-file-validate", os.path.join(config, ENTRY)],
                               capture_output=True, text=True)
    said = validated.stdout + validated.stderr
    if validated.returncode != 0 or any(w in said for w in ("error:", "warning:", "hint:")):
        raise e2e.Failure(f"the autostart entry does not validate: {said}")
    log("Start at Login wrote an entry for /usr/bin/berthline")
    stop(session, app)
    e2e.wait_for("the icon to go", lambda: tray.icon() is None, 10)

    # The desktop's login: dex runs the autostart folder and waits for what
    # it started, which must be the installed program.
    dex = session.start("dex", ["dex", "-a", "-w", "-v"])
    # A child is dex's own copy until it has called exec.
    started = e2e.wait_for(f"dex to start {PROGRAM}", lambda: ours_running(config), 20)
    STARTED.extend(started)
    box = e2e.wait_for("the icon of the program dex started", tray.icon, 20)
    log(f"dex -a started {PROGRAM} (pid {started[0]}); its icon is at {box}")

    tray.toggle_start_at_login(box, started[0])
    e2e.wait_for("the entry to go", lambda: read_entry(config) is None, 10)
    log("turned off from the menu: the entry is gone")
    stop(session, started[0])
    dex.wait(10)

    quiet = subprocess.run(["dex", "-a", "-w", "-v"], capture_output=True, text=True, env=env,
                           timeout=60)
    if "berthline" in (quiet.stdout + quiet.stderr).lower():
        raise e2e.Failure(f"dex still found an entry: {quiet.stdout}{quiet.stderr}")
    time.sleep(1.0)
    if tray.icon() is not None:
        raise e2e.Failure("a tray icon appeared after Start at Login was turned off")
    log("dex -a starts nothing once it is off")


# Programs that dex started, which the session does not know of.
STARTED = []


def close(session):
    """Stops everything the session started, once: its lists are emptied so
    that no process id is signalled a second time."""
    while STARTED:
        pid = STARTED.pop()
        if exe_of(pid) == PROGRAM:
            os.kill(pid, signal.SIGTERM)
    session.close()
    session.procs = []
    session.daemons = []


def run(args, session):
    if os.geteuid() != 0:
        raise Skip("installing a package needs root (CI runs as root)")
    if package_installed() or os.path.exists(PROGRAM):
        raise Skip(f"{PROGRAM} or a berthline package is already on this machine; "
                   "not replacing it")
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    deb = os.path.abspath(os.path.join(args.build_dir, f"berthline_{args.version}_{arch}.deb"))
    if not os.path.exists(deb):
        raise e2e.Failure(f"{deb} was not written")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    got = apt(["install", deb], env)
    if got.returncode != 0:
        raise e2e.Failure(f"apt-get install failed:\n{got.stdout}{got.stderr}")
    log(f"installed {os.path.basename(deb)}")
    try:
        use_installed(session, args)
    finally:
        close(session)
        got = apt(["remove", "berthline"], env)
        if got.returncode != 0:
            raise e2e.Failure(f"apt-get remove failed:\n{got.stdout}{got.stderr}")
        if os.path.exists(PROGRAM) or package_installed():
            raise e2e.Failure("the package is still installed after apt-get remove")
        log("removed the package")


def main():
    global e2e
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--e2e-dir", required=True)
    args = parser.parse_args()
    sys.path.insert(0, args.e2e_dir)
    import tray_e2e
    e2e = tray_e2e

    tmp = tempfile.mkdtemp(prefix="berthline-package-")
    session = e2e.Session(tmp)
    result = 1
    try:
        run(args, session)
        result = 0
    except Skip as e:
        log(f"SKIP: {e}")
        result = SKIP
    except (e2e.Failure, subprocess.SubprocessError) as e:
        log(f"FAIL: {e}")
    finally:
        close(session)
        if result == 1:
            for name in ("app", "trayer", "dex"):
                path = os.path.join(tmp, f"{name}.log")
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        log(f"--- {name}.log\n{f.read()[-4000:]}")
            log(f"kept {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    log({0: "PASS", SKIP: "SKIPPED"}.get(result, "FAILED"))
    return result


if __name__ == "__main__":
    sys.exit(main())
