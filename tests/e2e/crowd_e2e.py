#!/usr/bin/env python3
"""A crowd of servers: 1,500 loopback listeners in 300 git repositories, with
the program started at the usual soft limit of 1,024 open files.

    crowd_e2e.py --app PATH --listener PATH [--servers N] [--repos N]

The command line lists every one of them with the native source and with the
lsof source (chosen by the setting, as a user would), both with the hard limit
of this machine and with a hard limit of 1,024 too, where only the scan's own
bound keeps it within its descriptors. Then the app runs under Xvfb in a real
tray (trayer) and scans them over and over, its icon is clicked and the panel
closed: it stays alive, runs with the hard limit, and holds a bounded number
of descriptors that does not grow from scan to scan. Other servers on this
machine may be listed too; the checks are about the ones started here.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import tray_e2e as e2e  # noqa: E402
from crowd import Crowd, descriptor_limit, make_repositories  # noqa: E402

SOFT = 1024
# The app's own descriptors (Qt, GLib, the X and D-Bus connections, its
# pipes) and the scan's kept folders come to well under this; the scan's old
# two folders for every server would pass it several times over.
APP_DESCRIPTORS_AT_MOST = 400


def log(msg):
    print(f"[crowd] {msg}", flush=True)


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def open_files_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return soft, hard
    return None


class Lines:
    """The app's standard error (its log), read as it comes."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self.lock:
                self.lines.append(raw.decode(errors="replace"))

    def wait(self, pattern, since, timeout, app, accept=lambda m: True):
        rx = re.compile(pattern)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if app.poll() is not None:
                raise e2e.Failure(f"the app exited with {app.returncode}: "
                                  + "".join(self.lines[-5:]))
            with self.lock:
                for i in range(since, len(self.lines)):
                    m = rx.search(self.lines[i])
                    if m and accept(m):
                        return i + 1
            time.sleep(0.05)
        raise e2e.Failure(f"no log line like {pattern!r} in {timeout} s")


def check_command_line(args, tmp, mine):
    home = os.path.join(tmp, "cli-home")
    conf = os.path.join(home, ".config", "Berthline")
    os.makedirs(conf)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME")}
    env["HOME"] = home
    for hard in (None, SOFT):
        for source in ("native", "lsof"):
            with open(os.path.join(conf, "Berthline.conf"), "w") as f:
                f.write(f"[General]\nscanSource={source}\n")
            done = subprocess.run([args.app, "list", "--json"], env=env, text=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL, timeout=240,
                                  preexec_fn=descriptor_limit(SOFT, hard))
            what = f"{source} source, hard limit {hard or 'of the machine'}"
            if done.returncode != 0:
                raise e2e.Failure(f"{what}: exit {done.returncode}: {done.stderr[-500:]}")
            doc = json.loads(done.stdout)
            if doc["diagnostics"]["dataSource"] != source:
                raise e2e.Failure(f"{what}: listed by {doc['diagnostics']['dataSource']}")
            listed = {e["port"]: e["pid"] for e in doc["entries"]}
            missing = sorted(p for p, pid in mine.items() if listed.get(p) != pid)
            if missing:
                raise e2e.Failure(f"{what}: {len(missing)} of {len(mine)} servers missing, "
                                  f"e.g. ports {missing[:10]}")
            log(f"{what}: all {len(mine)} listed ({doc['diagnostics']['portsFound']} in all)")


def check_app(args, session, mine):
    tmp = session.tmp
    home = os.path.join(tmp, "home")
    runtime = os.path.join(tmp, "run")
    conf = os.path.join(home, ".config", "Berthline")
    os.makedirs(conf)
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(conf, "Berthline.conf"), "w") as f:
        f.write("[General]\nrefreshInterval=2\nhasCompletedOnboarding=true\ndebugLogging=true\n")
    env = session.env
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb", "LC_ALL": "C.UTF-8",
                "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
    env.pop("WAYLAND_DISPLAY", None)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # as in tray_e2e.py
    env["DISPLAY"] = e2e.start_xvfb(session)
    e2e.start_session_bus(session)
    tray = e2e.start_tray(session, "xembed")
    time.sleep(2.0)
    if tray.poll() is not None:
        raise e2e.Failure("the tray did not start")

    app = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           start_new_session=True, preexec_fn=descriptor_limit(SOFT))
    session.procs.append(("app", app))
    lines = Lines(app.stderr)
    full = r"Scan complete: (\d+) ports"

    def whole(m):
        return int(m.group(1)) >= len(mine)

    at = 0
    for _ in range(3):
        at = lines.wait(full, at, 180, app, whole)
    first = descriptors(app.pid)
    limit = open_files_limit(app.pid)
    log(f"after 3 scans of the crowd: {first} descriptors open; open files {limit}")
    hard = str(descriptor_limit_hard())
    if limit != (hard, hard):
        raise e2e.Failure(f"the app runs with open files {limit}, not {hard} {hard}")

    # The icon sits at the right end of trayer's bar; its click opened GLib's
    # pipes when descriptors had run out.
    subprocess.run(["xdotool", "mousemove", str(e2e.SCREEN_W - 12), "12", "click", "1"],
                   env=env, check=True)
    e2e.wait_for("the panel", lambda: e2e.panel_windows(env), 30)
    time.sleep(2)
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    e2e.wait_for("the panel to close", lambda: not e2e.panel_windows(env), 15)

    for _ in range(4):
        at = lines.wait(full, at, 180, app, whole)
    later = descriptors(app.pid)
    log(f"after the panel and 4 more scans: {later} descriptors open")
    if later > APP_DESCRIPTORS_AT_MOST:
        raise e2e.Failure(f"the app holds {later} descriptors (at most "
                          f"{APP_DESCRIPTORS_AT_MOST} expected)")
    if later > first + 32:
        raise e2e.Failure(f"descriptors grew from {first} to {later} over 4 scans")
    if app.poll() is not None:
        raise e2e.Failure(f"the app exited with {app.returncode}")


def descriptor_limit_hard():
    import resource
    return resource.getrlimit(resource.RLIMIT_NOFILE)[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--listener", required=True)
    ap.add_argument("--servers", type=int, default=1500)
    ap.add_argument("--repos", type=int, default=300)
    args = ap.parse_args()
    args.app = os.path.abspath(args.app)
    args.listener = os.path.abspath(args.listener)
    for tool in ("Xvfb", "trayer", "xdotool", "dbus-launch"):
        if not shutil.which(tool):
            log(f"skipped: {tool} is not installed")
            return e2e.SKIP
    tmp = tempfile.mkdtemp(prefix="berthline-crowd-")
    session = e2e.Session(tmp)
    crowd = None
    try:
        repos = make_repositories(os.path.join(tmp, "repos"), args.repos)
        crowd = Crowd(args.listener, repos, args.servers, seconds=900)
        mine = crowd.ports()
        log(f"{len(mine)} listeners in {len(repos)} repositories")
        check_command_line(args, tmp, mine)
        check_app(args, session, crowd.ports())
        if len(crowd.ports()) != len(mine):
            raise e2e.Failure("listeners stopped during the test")
        log("PASS")
        return 0
    except e2e.Failure as failure:
        log(f"FAIL: {failure}")
        return 1
    finally:
        session.close()
        if crowd:
            crowd.stop()
        if os.path.basename(tmp).startswith("berthline-crowd-"):
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
