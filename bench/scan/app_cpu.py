#!/usr/bin/env python3
"""The app's total processor time while it polls, by scan source.

Starts 20 loopback servers in 10 temp git repositories, then runs the
Berthline binary (which runs its store headless) with a temporary HOME whose
~/.config/Berthline/Berthline.conf sets refreshInterval=2 and the scanSource
under test, for --seconds each: first native, then lsof, in the same run.
Reads utime + stime of the app and of the commands it waited for (cutime +
cstime) from /proc/<pid>/stat after a settling period, and prints the share
of one core. Target for native: under 0.1 %.

Run by hand: bench/scan/app_cpu.py --app build/bench/src/app/berthline [--seconds 60]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bs  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    """utime + stime + cutime + cstime of a live process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14-17 of the line; the split starts at field 3.
    return sum(int(fields[i]) for i in range(11, 15))


def run_app(app, source, seconds, settle):
    home = tempfile.mkdtemp(prefix=bs.TEMP_PREFIX + "home-")
    try:
        conf = os.path.join(home, ".config", "Berthline")
        os.makedirs(conf)
        with open(os.path.join(conf, "Berthline.conf"), "w") as f:
            f.write(f"[General]\nrefreshInterval=2\nscanSource={source}\n")
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = home
        app_proc = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        try:
            time.sleep(settle)
            start_ticks, start = cpu_ticks(app_proc.pid), time.monotonic()
            time.sleep(seconds)
            ticks, elapsed = cpu_ticks(app_proc.pid) - start_ticks, time.monotonic() - start
        finally:
            app_proc.send_signal(signal.SIGTERM)
            try:
                app_proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                app_proc.kill()
                app_proc.wait()
        return {"cpuSeconds": ticks / TICKS, "wallSeconds": round(elapsed, 1),
                "percentOfOneCore": round(100.0 * ticks / TICKS / elapsed, 3)}
    finally:
        if os.path.basename(home).startswith(bs.TEMP_PREFIX):
            shutil.rmtree(home, ignore_errors=True)


def start_servers(scratch, in_repos, seconds):
    for i in range(20):
        name = f"project-{i % 10:02d}" if in_repos else f"plain-{i % 10:02d}"
        folder = os.path.join(scratch.path, name)
        if not os.path.isdir(folder):
            if in_repos:
                scratch.make_repo(name)
            else:
                os.makedirs(folder)
        scratch.start_server(folder, seconds=seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="path of the berthline binary")
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()
    app = os.path.abspath(args.app)

    with bs.Scratch() as scratch:
        start_servers(scratch, True, args.seconds * 2 + 120)
        # Settle past the first scans and the first git runs.
        native = run_app(app, "native", args.seconds, settle=5)
        lsof = run_app(app, "lsof", args.seconds, settle=5)
    with bs.Scratch() as scratch:
        start_servers(scratch, False, args.seconds + 60)
        native_no_git = run_app(app, "native", args.seconds, settle=5)

    summary = {"refreshInterval": 2, "servers": 20, "native": native, "lsof": lsof,
               "nativeOutsideRepositories": native_no_git,
               "nativeOverLsof": round(native["cpuSeconds"] / lsof["cpuSeconds"], 3)
               if lsof["cpuSeconds"] else None,
               "target": "native under 0.1 % of one core",
               "loadAverage": os.getloadavg()}
    print(json.dumps(summary, indent=2))
    return 0 if native["percentOfOneCore"] < 0.1 else 1


if __name__ == "__main__":
    sys.exit(main())
