#!/usr/bin/env python3
"""The app's processor time and the processes it starts while it polls.

Starts 20 loopback servers in 10 temp git repositories, a private X server
(Xvfb), a session bus and a real tray (trayer), then runs the Berthline
binary with a temporary HOME, in turn:
  1. with the default settings (native source, 5 s polling): opens the panel
     once and closes it, then over --seconds reads the app's own processor
     time and that of the commands it waited for (utime + stime, cutime +
     cstime from /proc/<pid>/stat), its scans (the "Scan complete" log
     lines), and every process it starts (the kernel's process events, as
     root; the children's counters otherwise). Then, with the panel open,
     switches a repository's branch with git a few times and times how long
     until the panel's rows change;
  2. the same at 2 s polling (refreshInterval=2), over --fast-seconds;
  3. scanSource=lsof at 5 s polling, over --lsof-seconds, for the ratio.
Targets: total under 0.05 % of one core at 5 s and 0.1 % at 2 s, own CPU
under 1 ms per scan, no process started, a switch seen within one interval.
Beside each window runs bench_wake_floor, an event loop of the same shape
(timer, kept worker thread, queued answer) that does nothing else: its time
per cycle is what waking alone costs on this machine, and the app's time
per scan above it is the scan's own work. A second floor first shows the
minimal Qt Quick window of bench/app once and hides it, as the app's panel
is opened once and closed: some virtual machines charge each wake of such a
process far more than one of a bare event loop.

Run by hand: bench/scan/app_cpu.py --app build/bench/src/app/berthline \
    [--seconds 600] [--fast-seconds 120] [--lsof-seconds 120] [--switches 3]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import bench_support as bs  # noqa: E402
import tray_e2e as e2e  # noqa: E402
from fork_watch import ForkWatch  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """(utime + stime, cutime + cstime) of a live process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14-17 of the line; the split starts at field 3.
    return int(fields[11]) + int(fields[12]), int(fields[13]) + int(fields[14])


class LineCounter:
    """Counts the lines of a child's output stream that hold `marker`: the
    app's "Scan complete" log lines, the wake floor's "cycle" lines."""

    def __init__(self, stream, marker):
        self.count = 0
        self.marker = marker
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            if self.marker in raw:
                with self.lock:
                    self.count += 1

    def seen(self):
        with self.lock:
            return self.count


def write_settings(home, extra):
    conf = os.path.join(home, ".config", "Berthline")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "Berthline.conf"), "w") as f:
        f.write("[General]\nhasCompletedOnboarding=true\n" + extra)


def open_panel(env):
    # The icon sits at the right end of trayer's bar.
    subprocess.run(["xdotool", "mousemove", str(e2e.SCREEN_W - 12), "12", "click", "1"],
                   env=env, check=True)
    (_wid, geo), = e2e.wait_for("the panel", lambda: e2e.panel_windows(env)[:1] or None, 20)
    return geo


def close_panel(env):
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    e2e.wait_for("the panel to close", lambda: not e2e.panel_windows(env), 15)


def start_app(session, app, env, name):
    proc = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    session.procs.append((name, proc))
    lines = LineCounter(proc.stderr, b"Scan complete")
    e2e.wait_for("the first scans", lambda: lines.seen() >= 2, 30)
    return proc, lines


def task_clock(pid, seconds):
    """perf's task clock of `pid` over `seconds`, started now; None without perf."""
    perf = shutil.which("perf")
    if not perf:
        return None
    return subprocess.Popen([perf, "stat", "-x", ",", "-e", "task-clock", "-p", str(pid), "--",
                             "sleep", str(seconds)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def task_clock_ms(counter):
    if not counter:
        return None
    report = counter.communicate(timeout=30)[1]
    for line in report.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2] == "task-clock" and fields[0]:
            return float(fields[0])
    return None


def start_floor(argv, env):
    """A wake floor started now, its "cycle" lines counted."""
    floor_proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
    return floor_proc, LineCounter(floor_proc.stdout, b"cycle")


def measure(proc, lines, seconds, floor=None, interval=None, env=None):
    """CPU, scans and started processes of the app over `seconds`; with
    `floor` (the bench_wake_floor binary), also the time that an event loop
    of the same shape spends on waking alone, over the same window: a bare
    one, and one that has shown a minimal Qt Quick scene once, as the app has
    shown its panel (on some machines a wake costs more in a process that
    has loaded a scene and its graphics driver)."""
    watch = ForkWatch(proc.pid)
    watching = watch.start()
    floors = {}
    if floor and interval:
        floors["wakeFloor"] = start_floor([floor, str(interval)], env)
        floors["quickWakeFloor"] = start_floor([floor, str(interval), "--quick",
                                                bs.MINIMAL_SCENE], env)
        # Past their start-up (and the scene's first frame): counted from a
        # cycle on. One that never cycles is left out rather than ending the run.
        for name, (fp, cycles) in list(floors.items()):
            try:
                e2e.wait_for(f"a cycle of {name}", lambda c=cycles: c.seen() >= 1, 60)
            except e2e.Failure as failure:
                print(f"{failure}; {name} left out", file=sys.stderr)
                fp.kill()
                fp.wait(timeout=10)
                del floors[name]
    # The kernel counts a process's time in clock ticks (10 ms); where perf is
    # installed, its task clock gives the app's own time to the microsecond.
    counter = task_clock(proc.pid, seconds)
    floor_counters = {name: (task_clock(fp.pid, seconds), cycles.seen())
                      for name, (fp, cycles) in floors.items()}
    own0, kids0 = cpu_ticks(proc.pid)
    scans0, t0 = lines.seen(), time.monotonic()
    time.sleep(seconds)
    own1, kids1 = cpu_ticks(proc.pid)
    scans, wall = lines.seen() - scans0, time.monotonic() - t0
    watch.stop()
    own, kids = (own1 - own0) / TICKS, (kids1 - kids0) / TICKS
    app_ms = task_clock_ms(counter)
    per_scan = round(app_ms / scans, 3) if app_ms and scans else None
    result = {"perfTaskClockMs": app_ms, "perfMsPerScan": per_scan}
    for name, (fp, cycles) in floors.items():
        floor_counter, cycles0 = floor_counters[name]
        floor_ms = task_clock_ms(floor_counter)
        floor_cycles = cycles.seen() - cycles0
        fp.terminate()
        fp.wait(timeout=10)
        per_cycle = round(floor_ms / floor_cycles, 3) if floor_ms and floor_cycles else None
        result[f"{name}MsPerCycle"] = per_cycle
        result[f"perfMsPerScanAbove{name[0].upper()}{name[1:]}"] = (
            round(per_scan - per_cycle, 3)
            if per_scan is not None and per_cycle is not None else None)
    result.update({
        "wallSeconds": round(wall, 1), "scans": scans,
        "ownCpuSeconds": own, "childrenCpuSeconds": kids,
        "percentOfOneCore": round(100.0 * (own + kids) / wall, 4),
        "ownCpuMsPerScan": round(own * 1000.0 / scans, 3) if scans else None,
        "processesStarted": len(watch.children) if watching else None,
        "programsRun": watch.programs if watching else None,
        "processEventsLost": watch.lost if watching else None,
        "processEventsError": watch.error,
    })
    return result


def rows_differ(before, after, geo):
    """True when a pixel of the panel below its header differs."""
    x0, x1 = max(geo[0], 0) * 3, min(geo[0] + geo[2], e2e.SCREEN_W) * 3
    for y in range(max(geo[1] + e2e.HEADER_H, 0), min(geo[1] + geo[3], e2e.SCREEN_H)):
        row = y * e2e.SCREEN_W * 3
        if before[row + x0:row + x1] != after[row + x0:row + x1]:
            return True
    return False


def switch_latencies(env, git_repo, geo, switches, interval):
    """Seconds from a git switch to the first change of the panel's rows."""
    seen = []
    for i in range(switches):
        time.sleep(interval * 0.37 * (i + 1) % interval)  # vary the phase
        before = e2e.screenshot(env)
        branch = f"switch-{i}"
        t0 = time.monotonic()
        subprocess.run([bs.GIT, "-C", git_repo, "switch", "-q", "-c", branch], check=True)
        deadline = t0 + interval * 3 + 5
        latency = None
        while time.monotonic() < deadline:
            shot = e2e.screenshot(env)
            if rows_differ(before, shot, geo):
                latency = round(time.monotonic() - t0, 2)
                break
        seen.append(latency)
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="path of the berthline binary")
    parser.add_argument("--seconds", type=float, default=600.0,
                        help="the default-settings window (10 minutes)")
    parser.add_argument("--fast-seconds", type=float, default=120.0)
    parser.add_argument("--lsof-seconds", type=float, default=120.0)
    parser.add_argument("--switches", type=int, default=3)
    parser.add_argument("--floor", help="path of bench_wake_floor (default: in the app's "
                        "build tree)")
    args = parser.parse_args()
    app = os.path.abspath(args.app)
    # Beside the app in the same build tree, unless named.
    floor = args.floor or os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(app))),
                                       "bench", "scan", "bench_wake_floor")
    if not os.access(floor, os.X_OK):
        print(f"no wake floor at {floor}; times per scan are given whole", file=sys.stderr)
        floor = None

    tmp = tempfile.mkdtemp(prefix=bs.TEMP_PREFIX)
    session = e2e.Session(tmp)
    scratch = bs.Scratch()
    summary = {"servers": 20, "repositories": 10}
    try:
        home = os.path.join(tmp, "home")
        runtime = os.path.join(tmp, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = session.env
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb",
                    "LC_ALL": "C.UTF-8", "NO_AT_BRIDGE": "1"})
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = e2e.start_xvfb(session)
        e2e.start_session_bus(session)
        lifetime = args.seconds + args.fast_seconds + args.lsof_seconds + 300
        repos = []
        for r in range(10):
            repos.append(scratch.make_repo(f"project-{r:02d}", branch=f"feature-{r}"))
            for _ in range(2):
                scratch.start_server(repos[-1], lifetime)
        e2e.start_tray(session, "xembed")
        time.sleep(2)

        runs = [("default", "", args.seconds, 5),
                ("refreshInterval=2", "refreshInterval=2\n", args.fast_seconds, 2),
                ("scanSource=lsof", "scanSource=lsof\n", args.lsof_seconds, 5)]
        for name, extra, seconds, interval in runs:
            if seconds <= 0:
                continue
            write_settings(home, extra)
            proc, lines = start_app(session, app, env, name)
            time.sleep(1)
            open_panel(env)
            time.sleep(1)
            close_panel(env)
            time.sleep(interval + 1)  # past the scan the panel asked for
            result = measure(proc, lines, seconds, floor, interval, env)
            if name == "default" and args.switches > 0:
                geo = open_panel(env)
                time.sleep(interval + 1)
                result["switchSeenAfterSeconds"] = switch_latencies(
                    env, repos[0], geo, args.switches, interval)
                close_panel(env)
            session.stop(proc)
            summary[name] = result
            print(f"{name}: {json.dumps(result)}", flush=True)

        default, lsof = summary.get("default"), summary.get("scanSource=lsof")
        if default and lsof and lsof["percentOfOneCore"]:
            summary["defaultOverLsof"] = round(
                default["percentOfOneCore"] / lsof["percentOfOneCore"], 4)
        summary["targets"] = ("default under 0.05 % of one core, 2 s polling under 0.1 %, "
                              "own CPU under 1 ms per scan, 0 processes started, a switch "
                              "seen within one polling interval")
        summary["loadAverage"] = os.getloadavg()
        print(json.dumps(summary, indent=2))
    finally:
        session.close()
        scratch.close()
        if os.path.basename(tmp).startswith(bs.TEMP_PREFIX):
            shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
