#!/usr/bin/env python3
"""Berthline's panel on a Wayland desktop: opening times and memory.

Runs the built app in a headless sway with swaybar's tray (see
tests/e2e/wayland_session.py), with XWayland (the panel on xcb) or without
(a Wayland window), 20 servers in 10 git repositories, and reports:
  - first and later openings, from the request to the first frame (the app's
    own figure, taken as the frame is swapped) and from the tray's Activate
    call to the panel mapped,
  - the first opening twice: in a first run, with Mesa's shader cache empty
    (as on the first start ever), and in a second run of the app that
    measures the rest, with the cache that the first left (as on every
    later start),
  - resident memory after the openings, against the minimal Qt Quick window
    (340 wide, 20 rows, a blur) run in the same session, on the same
    platform.

    wayland_footprint.py --app build/x/src/app/berthline \
        --minimal build/x/bench/app/bench_minimal_quick_window --xwayland on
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "scan"))

import loopback_server  # noqa: E402
import wayland_e2e as wl  # noqa: E402
from tray_footprint import rss_mib  # noqa: E402
from tray_e2e import changed_box, tint_of  # noqa: E402
from wayland_session import WaylandSession  # noqa: E402


def frame_times(session, name):
    return [int(m) for m in re.findall(r"Panel frame \d+ shown (\d+) ms", session.app_log(name))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--minimal", required=True)
    ap.add_argument("--xwayland", choices=("on", "off"), required=True)
    ap.add_argument("--openings", type=int, default=40)
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="berthline-wl-bench-")
    session = WaylandSession(tmp, args.xwayland == "on")
    try:
        wl.write_settings(session)
        with open(os.path.join(session.home, ".config", "Berthline", "Berthline.conf"), "a") as f:
            # The debug lines carry the timings.
            f.write("debugLogging=true\n")
        python = shutil.which("python3", path="/usr/bin:/bin")
        for r in range(10):
            repo = session.mkdir(f"project-{r}", 0o755)
            for argv in (["git", "init", "-q", "-b", f"feature-{r}", repo],
                         ["git", "-C", repo, "-c", "user.name=b", "-c", "user.email=b@localhost",
                          "commit", "-q", "--allow-empty", "-m", "init"]):
                session.run(argv)
            for _ in range(2):
                session.start("server", loopback_server.command(python, 900, session.home), cwd=repo,
                              stdout=subprocess.DEVNULL)
        print(f"{'XWayland (xcb)' if args.xwayland == 'on' else 'Wayland'}: "
              "20 servers in 10 repositories")
        time.sleep(1)
        before = session.screenshot()
        xwayland = args.xwayland == "on"

        def start(name):
            pid = session.exec_app(name, [args.app])

            def icon():
                shot = session.screenshot()
                box = changed_box(before, shot)
                return box if box and tint_of(shot, box)[0] == "green" else None
            box = wl.wait_for("the green icon", icon, 30)
            time.sleep(2)
            return pid, f"{wl.ITEM}-{pid}-1", ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)

        def open_and_close(name, pid, service, centre):
            """ms from Activate to the panel mapped, seen from outside."""
            panel = wl.Panel(session, xwayland, pid)
            count = len(frame_times(session, name))
            t0 = time.perf_counter()
            wl.activate(session, service, "Activate", *centre)
            # Polled without the tests' pause between looks, so the figure
            # is the panel's and not the pause's.
            deadline = t0 + 15
            while not panel.find():
                if time.perf_counter() > deadline:
                    raise RuntimeError("the panel did not show")
                time.sleep(0.005)
            mapped = (time.perf_counter() - t0) * 1000
            wl.wait_for("the frame line", lambda: len(frame_times(session, name)) > count, 15)
            wl.activate(session, service, "Activate", *centre)
            wl.wait_for("the panel to close", lambda: not panel.find(), 15)
            time.sleep(0.2)
            return mapped

        # A first run with no shader cache yet, ended after one opening.
        cold, service, centre = start("cold")
        cold_out = open_and_close("cold", cold, service, centre)
        os.kill(cold, signal.SIGTERM)
        wl.wait_for("the first run to end", lambda: session.exit_code("cold", 1) is not None, 15)
        cold_ms = frame_times(session, "cold")[0]

        app, service, centre = start("app")
        print(f"RSS before the first opening: {rss_mib(app):.1f} MiB")
        outside = [open_and_close("app", app, service, centre) for _ in range(args.openings)]
        frames = frame_times(session, "app")
        later = sorted(frames[1:])
        later_out = sorted(outside[1:])
        print(f"first opening, shader cache empty (first start ever): request -> first frame "
              f"{cold_ms} ms (Activate -> panel mapped, seen from outside: {cold_out:.0f} ms)")
        print(f"first opening, shader cache kept (every later start): request -> first frame "
              f"{frames[0]} ms (Activate -> panel mapped, seen from outside: {outside[0]:.0f} ms)")
        print(f"later openings ({len(later)}): request -> first frame median "
              f"{later[len(later) // 2]} ms, p90 {later[int(len(later) * 0.9)]} ms "
              f"(outside median {later_out[len(later_out) // 2]:.0f} ms)")
        time.sleep(1)
        rss_app = rss_mib(app)
        print(f"RSS after {args.openings} openings: {rss_app:.1f} MiB")

        platform = ["-platform", "xcb"] if args.xwayland == "on" else []
        minimal = session.exec_app("minimal", [args.minimal, *platform,
                                               os.path.join(HERE, "minimal_window.qml")])
        time.sleep(4)
        rss_min = rss_mib(minimal)
        print(f"minimal Qt Quick window (340 wide, 20 rows, blur), same session: "
              f"RSS {rss_min:.1f} MiB")
        print(f"app RSS after openings / minimal window RSS: {rss_app / rss_min:.2f}")
    finally:
        session.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
