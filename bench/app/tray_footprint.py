#!/usr/bin/env python3
"""Berthline's footprint in the tray, with 20 servers in 10 git repositories.

Runs the built app under Xvfb with trayer (a real XEmbed tray) and reports:
  - time from launch to the first populated tray count,
  - resident memory before the panel was ever opened,
  - click to first frame, first and later openings (the app's own figure,
    from the request to the frame, and the outside view up to the mapped
    window),
  - resident memory after opening and closing, over 100 openings, against a
    minimal Qt Quick window of the same size with 20 rows and a blur, run in
    the same session,
  - the app's own CPU and its total with children over a quiet period at the
    default 5 s polling with the panel closed after one opening.

    tray_footprint.py --app build/x/src/app/berthline \
        --minimal build/x/bench/app/bench_minimal_quick_window [--seconds 120]

With --servers N --repos M --listener PATH (the test listener), a crowd of N
listeners in M repositories instead of the 20 servers, and the app started at
a soft limit of 1,024 open files; the app's descriptors and threads are given
beside its resident memory.
"""
import argparse
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "scan"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import bench_support  # noqa: E402
import tray_e2e as e2e  # noqa: E402
from crowd import Crowd, descriptor_limit, make_repositories  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def descriptors_and_threads(pid):
    with open(f"/proc/{pid}/status") as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    return len(os.listdir(f"/proc/{pid}/fd")), threads


def footprint(pid):
    fds, threads = descriptors_and_threads(pid)
    return f"RSS {rss_mib(pid):.1f} MiB, {fds} descriptors, {threads} threads"


def cpu_seconds(pid):
    """(own user+system, reaped children's user+system) in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return (utime + stime) / CLK_TCK, (cutime + cstime) / CLK_TCK


class LineWatcher:
    """Collects the app's log lines (standard error) with their arrival time."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self.lock:
                self.lines.append((time.perf_counter(), raw.decode(errors="replace")))

    def wait(self, pattern, since=0, timeout=30):
        rx = re.compile(pattern)
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                for i in range(since, len(self.lines)):
                    m = rx.search(self.lines[i][1])
                    if m:
                        return i, self.lines[i][0], m
            time.sleep(0.01)
        raise e2e.Failure(f"no log line like {pattern!r}")

    def count(self):
        with self.lock:
            return len(self.lines)


def click_and_wait(env, watcher, x, y):
    start = len(watcher.lines)
    t0 = time.perf_counter()
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)
    _, _, m = watcher.wait(r"Panel frame \d+ shown (\d+) ms", since=start)
    wait_windows = e2e.wait_for("the panel", lambda: e2e.panel_windows(env), 15)
    outside = (time.perf_counter() - t0) * 1000.0
    return int(m.group(1)), outside, wait_windows


def close_panel(env):
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    e2e.wait_for("the panel to close", lambda: not e2e.panel_windows(env), 15)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--minimal", required=True)
    ap.add_argument("--seconds", type=int, default=120)
    ap.add_argument("--openings", type=int, default=100)
    ap.add_argument("--scan-tool", help="berthline-scan, to compare the app's own CPU per "
                                        "scan with the bare scanner's")
    ap.add_argument("--servers", type=int, default=0, help="a crowd of this many listeners")
    ap.add_argument("--repos", type=int, default=300)
    ap.add_argument("--listener", help="berthline_test_listener, for the crowd")
    args = ap.parse_args()
    if args.servers and not args.listener:
        sys.exit("--servers needs --listener")

    import tempfile
    tmp = tempfile.mkdtemp(prefix="berthline-bench-")
    session = e2e.Session(tmp)
    scratch = bench_support.Scratch()
    crowd = None
    try:
        home = os.path.join(tmp, "home")
        runtime = os.path.join(tmp, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        conf = os.path.join(home, ".config", "Berthline")
        os.makedirs(conf)
        with open(os.path.join(conf, "Berthline.conf"), "w") as f:
            # Default polling (5 s); debug lines carry the timings.
            f.write("[General]\nhasCompletedOnboarding=true\ndebugLogging=true\n")
        env = session.env
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb",
                    "LC_ALL": "C.UTF-8", "GDK_BACKEND": "x11"})
        env["DISPLAY"] = e2e.start_xvfb(session)
        e2e.start_session_bus(session)

        if args.servers:
            repos = make_repositories(os.path.join(scratch.path, "repos"), args.repos)
            crowd = Crowd(os.path.abspath(args.listener), repos, args.servers,
                          args.seconds + 1800)
            print(f"{len(crowd.ports())} listeners in {args.repos} repositories, "
                  "app at a soft limit of 1024")
        else:
            for r in range(10):
                repo = scratch.make_repo(f"project-{r}", branch=f"feature-{r}")
                for _ in range(2):
                    scratch.start_server(repo, args.seconds + 600)
            print("20 servers in 10 repositories")

        e2e.start_tray(session, "xembed")
        time.sleep(2)

        t_launch = time.perf_counter()
        app = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True,
                               preexec_fn=descriptor_limit(1024) if args.servers else None)
        session.procs.append(("app", app))
        watcher = LineWatcher(app.stderr)
        _, t_count, _ = watcher.wait(r"Tray shows ([1-9]\d*)", timeout=30)
        print(f"launch -> first populated tray count: {(t_count - t_launch) * 1000:.0f} ms")
        time.sleep(3)
        print(f"before the first opening: {footprint(app.pid)}")

        before = None
        # The icon sits at the right end of trayer's bar.
        x, y = e2e.SCREEN_W - 12, 12
        frame_ms, outside_ms, _ = click_and_wait(env, watcher, x, y)
        print(f"first opening: request -> first frame {frame_ms} ms "
              f"(click -> window mapped, seen from outside: {outside_ms:.0f} ms)")
        close_panel(env)
        time.sleep(1)
        rss_after_first = rss_mib(app.pid)
        print(f"after one opening and closing: {footprint(app.pid)}")

        later = []
        rss_points = {}
        for i in range(2, args.openings + 1):
            frame_ms, outside_ms, _ = click_and_wait(env, watcher, x, y)
            later.append((frame_ms, outside_ms))
            close_panel(env)
            if i in (10, 25, 50, 75, args.openings):
                rss_points[i] = rss_mib(app.pid)
        later_frames = sorted(f for f, _ in later)
        later_outside = sorted(o for _, o in later)
        print(f"later openings: request -> first frame median "
              f"{later_frames[len(later_frames) // 2]} ms, p90 "
              f"{later_frames[int(len(later_frames) * 0.9)]} ms "
              f"(outside median {later_outside[len(later_outside) // 2]:.0f} ms)")
        print("RSS after n openings: " +
              ", ".join(f"{n}: {v:.1f} MiB" for n, v in sorted(rss_points.items())))

        # Quiet period: panel closed, polling at 5 s.
        own0, kids0 = cpu_seconds(app.pid)
        lines0 = watcher.count()
        t0 = time.perf_counter()
        time.sleep(args.seconds)
        own1, kids1 = cpu_seconds(app.pid)
        wall = time.perf_counter() - t0
        with watcher.lock:
            scans = sum(1 for _, text in watcher.lines[lines0:] if "Scan complete" in text)
        own = (own1 - own0) / wall * 100
        total = ((own1 - own0) + (kids1 - kids0)) / wall * 100
        print(f"CPU over {wall:.0f} s ({scans} scans): app alone {own:.3f} % of one core, "
              f"with its children {total:.3f} %")
        if args.scan_tool and scans:
            # The bare scanner's own CPU per scan (its children apart), read
            # from /proc while it runs the same number of scans.
            tool = subprocess.Popen([args.scan_tool, "--warmup", "1", "--repeat", str(scans)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            last = (0.0, 0.0)
            while tool.poll() is None:
                try:
                    last = cpu_seconds(tool.pid)
                except (OSError, IndexError):
                    break
                time.sleep(0.02)
            per_tool = last[0] / (scans + 1) * 1000
            per_app = (own1 - own0) / scans * 1000
            print(f"own CPU per scan: app {per_app:.1f} ms, bare scanner {per_tool:.1f} ms "
                  f"(ratio {per_app / per_tool if per_tool else float('nan'):.2f})")
        rss_app = rss_mib(app.pid)
        print(f"after the quiet period: {footprint(app.pid)}")

        # The yardstick, in the same session.
        minimal = subprocess.Popen([args.minimal, bench_support.MINIMAL_SCENE],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        session.procs.append(("minimal", minimal))
        line = minimal.stdout.readline().decode()
        time.sleep(3)
        rss_min = rss_mib(minimal.pid)
        print(f"minimal Qt Quick window (340 wide, 20 rows, blur): RSS {rss_min:.1f} MiB, "
              f"start -> first frame {line.split()[-1] if line else '?'} ms")
        print(f"app RSS after openings / minimal window RSS: {rss_app / rss_min:.2f}")
    finally:
        session.close()
        if crowd:
            crowd.stop()
        scratch.close()
        import shutil
        if os.path.basename(tmp).startswith("berthline-bench-"):
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
