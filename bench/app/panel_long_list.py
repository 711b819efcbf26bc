#!/usr/bin/env python3
"""The panel's openings with a long list against a short one, in one run.

Runs the built app under Xvfb (1280x800) with trayer, once with 20 servers
listed and once with 1,000 (one loopback listener process per phase, in a
git repository, one socket per row), and reports for each: the first
opening and the median and p90 of later openings (the app's own figure,
from the request to the swapped frame), and the resident memory after the
openings. Servers of the machine's own add rows to both phases; the count
the tray shows is printed.

    panel_long_list.py --app build/x/src/app/berthline [--openings 30]
                       [--rows 20,1000] [--baseline OTHER_BUILD] [--atspi]

--baseline runs another build (an older commit) through the same phases in
the same run, for a ratio that the machine's load cannot skew; --atspi
starts an AT-SPI bus in the run's session bus and turns the apps'
accessibility bridge on, as a screen reader being there does.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import tray_e2e as e2e  # noqa: E402
from tray_footprint import LineWatcher, click_and_wait, close_panel, rss_mib  # noqa: E402


def make_repo(tmp, name):
    repo = os.path.join(tmp, name)
    git = ["git", "-C", repo, "-c", "user.name=bench", "-c", "user.email=bench@localhost"]
    subprocess.run(["git", "init", "-q", "-b", "bench", repo], check=True)
    with open(os.path.join(repo, "README"), "w") as f:
        f.write("bench\n")
    subprocess.run(git + ["add", "README"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "init"], check=True)
    return repo


def phase(args, session, env, tmp, rows, app_path):
    repo = make_repo(tmp, f"rows-{rows}-{len(session.procs)}")
    listeners = session.start(f"listeners-{rows}",
                              [sys.executable, os.path.join(HERE, "many_listeners.py"),
                               str(rows), "600"], cwd=repo, stdout=subprocess.PIPE)
    ready = listeners.stdout.readline().decode().strip()
    if not ready.startswith("ready"):
        raise e2e.Failure(f"the listeners did not start: {ready!r}")

    app = subprocess.Popen([app_path], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, start_new_session=True)
    session.procs.append((f"app-{rows}", app))
    watcher = LineWatcher(app.stderr)
    # The count settles once a scan saw every listener.
    shown = 0
    deadline = time.time() + 60
    since = 0
    while shown < rows and time.time() < deadline:
        since, _, m = watcher.wait(r"Tray shows (\d+)", since=since, timeout=60)
        shown = int(m.group(1))
        since += 1
    if shown < rows:
        raise e2e.Failure(f"the tray shows {shown}, not at least {rows}")
    time.sleep(3)
    rss_closed = rss_mib(app.pid)

    x, y = e2e.SCREEN_W - 12, 12
    first, _, _ = click_and_wait(env, watcher, x, y)
    close_panel(env)
    later = []
    for _ in range(args.openings):
        time.sleep(0.4)  # a fresh click, not a double click
        frame_ms, _, _ = click_and_wait(env, watcher, x, y)
        later.append(frame_ms)
        close_panel(env)
    later.sort()
    rss_open = rss_mib(app.pid)
    session.stop(app)
    session.stop(listeners)
    return {"rows": shown, "first": first, "median": later[len(later) // 2],
            "p90": later[int(len(later) * 0.9)], "rss_closed": rss_closed,
            "rss_after": rss_open}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--openings", type=int, default=30)
    ap.add_argument("--rows", default="20,1000", help="row counts, comma-separated")
    ap.add_argument("--baseline", help="another build of the app, run alongside")
    ap.add_argument("--atspi", action="store_true",
                    help="an AT-SPI bus and the accessibility bridge on")
    args = ap.parse_args()
    counts = [int(c) for c in args.rows.split(",") if c.strip()]

    tmp = tempfile.mkdtemp(prefix="berthline-bench-")
    session = e2e.Session(tmp)
    try:
        home = os.path.join(tmp, "home")
        runtime = os.path.join(tmp, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        conf = os.path.join(home, ".config", "Berthline")
        os.makedirs(conf)
        with open(os.path.join(conf, "Berthline.conf"), "w") as f:
            f.write("[General]\nhasCompletedOnboarding=true\ndebugLogging=true\n")
        env = session.env
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb",
                    "LC_ALL": "C.UTF-8", "GDK_BACKEND": "x11"})
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = e2e.start_xvfb(session)
        e2e.start_session_bus(session)
        if args.atspi:
            env.pop("NO_AT_BRIDGE", None)
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            session.start("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher",
                                         "--launch-immediately"])
            time.sleep(1)
        e2e.start_tray(session, "xembed")
        time.sleep(2)

        apps = [("app", args.app)] + ([("baseline", args.baseline)] if args.baseline else [])
        results = {}
        # Alternating the builds phase by phase, so that neither has the
        # quieter half of the run.
        for rows in counts:
            for label, path in apps:
                results[(label, rows)] = phase(args, session, env, tmp, rows, path)
        for (label, _), r in results.items():
            print(f"{label:8s} {r['rows']:5d} rows listed: first opening {r['first']} ms, later "
                  f"openings median {r['median']} ms, p90 {r['p90']} ms; RSS "
                  f"{r['rss_closed']:.1f} MiB before opening, {r['rss_after']:.1f} MiB after "
                  f"{args.openings + 1}")
        if len(counts) >= 2:
            short, long_ = results[("app", counts[0])], results[("app", counts[-1])]
            print(f"long / short: first {long_['first'] / max(short['first'], 1):.2f}, later "
                  f"median {long_['median'] / max(short['median'], 1):.2f}, RSS after "
                  f"{long_['rss_after'] / short['rss_after']:.2f}")
        if args.baseline:
            for rows in counts:
                ours, base = results[("app", rows)], results[("baseline", rows)]
                print(f"app / baseline at {rows} rows: first "
                      f"{ours['first'] / max(base['first'], 1):.2f}, later median "
                      f"{ours['median'] / max(base['median'], 1):.2f}, p90 "
                      f"{ours['p90'] / max(base['p90'], 1):.2f}, RSS after "
                      f"{ours['rss_after'] / base['rss_after']:.2f}")
    finally:
        session.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
