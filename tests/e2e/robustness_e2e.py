#!/usr/bin/env python3
"""Berthline in a home that works against it: the real program under Xvfb in
trayer's tray.

    robustness_e2e.py --app PATH --case {fifo,flood}

fifo:  the settings file and the autostart entry are FIFOs. The app starts
       with the defaults (said once in its log), and a right-click on its
       icon opens the menu. A trap feeds any reader that opens a FIFO, so a
       blocking open shows as a failure here, not as a hang.
flood: the app runs at a soft limit of 512 open files and 2,000 idle
       connections from this user arrive on its instance socket; a second
       launch in the middle of them still shows the running panel.
"""

import argparse
import os
import resource
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import tray_e2e as e2e  # noqa: E402
from fifo_trap import FifoTrap  # noqa: E402

log = e2e.log
SOCKET = "app.berthline.Berthline.socket"
ENTRY = "app.berthline.Berthline.desktop"
APP_FILE_LIMIT = 512
FLOOD = 2000


def prepare(session):
    """A home, a runtime folder, Xvfb, a session bus and trayer; returns the
    home, the runtime folder and the empty screen."""
    home = os.path.join(session.tmp, "home")
    runtime = os.path.join(session.tmp, "run")
    os.makedirs(os.path.join(home, ".config"))
    os.makedirs(runtime, mode=0o700)
    env = session.env
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb", "LC_ALL": "C.UTF-8",
                "NO_AT_BRIDGE": "1"})
    env.pop("WAYLAND_DISPLAY", None)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # as in tray_e2e: Mesa's unloaded driver
    env["DISPLAY"] = e2e.start_xvfb(session)
    e2e.start_session_bus(session)
    tray = e2e.start_tray(session, "xembed")
    time.sleep(2.0)
    if tray.poll() is not None:
        raise e2e.Failure("trayer did not start")
    return home, runtime, e2e.screenshot(env)


def wait_for_icon(env, app, empty):
    def check():
        if app.poll() is not None:
            raise e2e.Failure(f"the app exited with {app.returncode}")
        shot = e2e.screenshot(env)
        box = e2e.changed_box(empty, shot)
        return box if box and e2e.tint_of(shot, box)[0] is not None else None
    return e2e.wait_for("the tray icon", check, 20)


def app_log(session):
    with open(os.path.join(session.tmp, "app.log"), "rb") as f:
        return f.read().decode(errors="replace")


def run_fifo(args, session):
    home, _runtime, empty = prepare(session)
    env = session.env
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(config, "Berthline"))
    os.makedirs(os.path.join(config, "autostart"))
    traps = [
        FifoTrap(os.path.join(config, "Berthline", "Berthline.conf"),
                 "[General]\nhasCompletedOnboarding=true\nrefreshInterval=2\n"),
        FifoTrap(os.path.join(config, "autostart", ENTRY),
                 "[Desktop Entry]\nType=Application\nExec=berthline\n"
                 "X-Berthline-Autostart=true\n"),
    ]
    try:
        app = session.start("app", [args.app])
        box = wait_for_icon(env, app, empty)
        log(f"started with a FIFO as its settings file; icon at {box}")

        before = e2e.visible_windows(env, app.pid)
        cx, cy = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "3"], env=env,
                       check=True)
        e2e.wait_for("the tray menu", lambda: e2e.visible_windows(env, app.pid) - before, 10)
        time.sleep(0.5)
        e2e.save_shot(env, os.path.join(session.tmp, "fifo-menu.png"))
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        e2e.wait_for("the menu to close",
                     lambda: not (e2e.visible_windows(env, app.pid) - before), 10)
        log("a right-click opened the menu and Escape closed it")
        if app.poll() is not None:
            raise e2e.Failure(f"the app exited with {app.returncode}")
    finally:
        for trap in traps:
            trap.close()
    for trap in traps:
        if trap.sprung:
            raise e2e.Failure(f"{trap.path} was opened for reading")
    log("neither FIFO was opened")
    code = session.stop(app)
    if code != 0:
        raise e2e.Failure(f"SIGTERM ended the app with {code}, not a clean 0")
    said = app_log(session).count("using the default settings")
    journal = os.path.exists("/run/systemd/journal/socket")
    if not journal and said != 1:
        raise e2e.Failure(f"the unusable settings file was logged {said} times, not once")


def lowered_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (APP_FILE_LIMIT, hard))


def flood(path, count):
    """`count` idle connections to the socket at `path`."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 256
    if soft != resource.RLIM_INFINITY and soft < want:
        if hard != resource.RLIM_INFINITY and hard < want:
            raise e2e.Skip(f"this process may open only {hard} files")
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    socks = []
    deadline = time.time() + 60
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_UNIX)
            socks.append(s)
            s.setblocking(False)
            while True:
                try:
                    s.connect(path)
                    break
                except BlockingIOError:  # its queue of connections not yet taken is full
                    if time.time() > deadline:
                        raise e2e.Failure("the flood's connections were not taken")
                    time.sleep(0.002)
    except OSError as e:
        for s in socks:
            s.close()
        raise e2e.Failure(f"connection {len(socks)} of the flood failed: {e}")
    return socks


def run_flood(args, session):
    home, runtime, empty = prepare(session)
    env = session.env
    e2e.write_settings(home)
    app = session.start("app", [args.app], preexec_fn=lowered_file_limit)
    box = wait_for_icon(env, app, empty)
    log(f"running at a soft limit of {APP_FILE_LIMIT} files; icon at {box}")

    socks = flood(os.path.join(runtime, SOCKET), FLOOD)
    try:
        log(f"{len(socks)} idle connections made")
        second = subprocess.run([args.app], env=env, capture_output=True, timeout=60)
        said = (second.stdout + second.stderr).decode(errors="replace")
        if second.returncode != 0:
            raise e2e.Failure(f"the second launch exited with {second.returncode}: {said}")
        if "did not answer" in said:
            raise e2e.Failure(f"the second launch was not answered: {said}")
        e2e.wait_for("the second launch to show the running panel",
                     lambda: e2e.panel_windows(env), 10)
        log("a second launch amid the flood showed the running panel")
        if app.poll() is not None:
            raise e2e.Failure(f"the app exited with {app.returncode}")
    finally:
        for s in socks:
            s.close()
    code = session.stop(app)
    if code != 0:
        raise e2e.Failure(f"SIGTERM ended the app with {code}, not a clean 0")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--case", choices=("fifo", "flood"), required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    case = run_fifo if args.case == "fifo" else run_flood
    return e2e.run_in_session("berthline-robust-e2e-", e2e.Session,
                              lambda session: case(args, session), ("app.log", "trayer.log"),
                              args.keep)


if __name__ == "__main__":
    sys.exit(main())
