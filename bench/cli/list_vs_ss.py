#!/usr/bin/env python3
"""`berthline list` as a whole process, from start to exit, against ss -ltnpH.

Starts 20 loopback servers in 10 temp git repositories (each stops by itself),
then times, alternating in one run so that the machine's noise hits all alike:
  - berthline list --source native   (the default way a user would call it)
  - berthline list --source lsof
  - ss -ltnpH                        (the kernel's socket table with owners)
Each run is a fresh process: program start, settings, one scan, the table,
exit. The output goes to a pipe, as in a script.

Target: the native list at most twice the wall time of ss -ltnpH.

With --servers N --repos M --listener PATH (the test listener, a small C++
program), N listeners in M repositories instead, started as many times over,
and the program at a soft limit of 1,024 open files, as a desktop session
starts it. Besides the wall time, the CPU time of each (user and system, with
what it starts) comes out as a ratio to ss's.

Run by hand: bench/cli/list_vs_ss.py --app PATH [--runs N]
             bench/cli/list_vs_ss.py --app PATH --listener PATH --servers 1500 --repos 300
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "scan"))
import bench_support as bs  # noqa: E402
from crowd import Crowd, descriptor_limit, make_repositories  # noqa: E402

SS = bs.first_existing("/usr/bin/ss", "/bin/ss", "/usr/sbin/ss")


def wall_ms(argv, env, preexec=None):
    return timed(argv, env, preexec)[0]


def timed(argv, env, preexec=None):
    """(wall ms, CPU ms of the process and everything it started)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   preexec_fn=preexec)
    wall = (time.perf_counter() - start) * 1000.0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000.0
    return wall, cpu


def crowd_run(args, app):
    """The crowd: wall and CPU per run at a soft limit of 1,024, against ss."""
    with bs.Scratch() as scratch:
        repos = make_repositories(os.path.join(scratch.path, "repos"), args.repos)
        crowd = Crowd(os.path.abspath(args.listener), repos, args.servers, seconds=1800)
        try:
            mine = crowd.ports()
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            env["HOME"] = scratch.path
            limit = descriptor_limit(1024)
            commands = {
                "berthline list --source native": [app, "list", "--source", "native"],
                "berthline list --source lsof": [app, "list", "--source", "lsof"],
                "ss -ltnpH": [SS, "-ltnpH"],
            }
            for name, argv in commands.items():
                if name == "ss -ltnpH":
                    continue
                listed = subprocess.run(argv, env=env, stdout=subprocess.PIPE,
                                        preexec_fn=limit, check=True).stdout.decode(errors="replace")
                found = {int(line.split()[0]) for line in listed.splitlines() if line.strip()}
                missing = [p for p in mine if p not in found]
                if missing:
                    sys.exit(f"{name} missed {len(missing)} servers, e.g. {missing[:5]}")
            for argv in commands.values():  # warm the page cache
                timed(argv, env, limit)
            walls = {name: [] for name in commands}
            cpus = {name: [] for name in commands}
            for _ in range(args.runs):
                for name, argv in commands.items():
                    wall, cpu = timed(argv, env, limit)
                    walls[name].append(wall)
                    cpus[name].append(cpu)
            ss_wall = bs.median(walls["ss -ltnpH"])
            ss_cpu = bs.median(cpus["ss -ltnpH"])
            print(f"{len(mine)} listeners in {args.repos} repositories, soft limit 1024, "
                  f"{args.runs} runs each, medians of the whole process (CPU with children):")
            for name in commands:
                wall = bs.median(walls[name])
                cpu = bs.median(cpus[name])
                print(f"  {name:32s} wall {wall:8.1f} ms {wall / ss_wall:6.2f}x ss   "
                      f"CPU {cpu:8.1f} ms {cpu / ss_cpu if ss_cpu else float('nan'):6.2f}x ss")
            # One scan after another in one process, as the app scans: the
            # scanner's own median wall time and CPU per scan, against the
            # same ss medians.
            tool = bs.find_tool(args.tool)
            print(f"per scan in one process ({os.path.basename(tool)}, "
                  f"{args.runs} scans after one untimed):")
            for label, extra in (("native, holders kept", ["--source", "native"]),
                                 ("native, full walk each scan",
                                  ["--source", "native", "--full-walk"]),
                                 ("lsof", ["--source", "lsof"])):
                done = subprocess.run([tool, *extra, "--warmup", "1", "--repeat", str(args.runs)],
                                      env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      preexec_fn=limit, check=True)
                doc = json.loads(done.stdout)
                listed = {e["port"] for e in doc["entries"]}
                missing = [p for p in mine if p not in listed]
                if missing:
                    sys.exit(f"berthline-scan {label} missed {len(missing)} servers")
                timing = doc["timing"]
                print(f"  {label:32s} wall {timing['medianMs']:8.1f} ms "
                      f"{timing['medianMs'] / ss_wall:6.2f}x ss   CPU "
                      f"{timing['cpuMsPerScan']:8.1f} ms {timing['cpuMsPerScan'] / ss_cpu:6.2f}x ss")
        finally:
            crowd.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, help="the berthline executable")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--servers", type=int, default=0, help="a crowd of this many listeners")
    parser.add_argument("--repos", type=int, default=300)
    parser.add_argument("--listener", help="berthline_test_listener, for the crowd")
    parser.add_argument("--tool", help="berthline-scan, for the crowd's scans in one process")
    args = parser.parse_args()
    app = os.path.abspath(args.app)
    if args.servers:
        if not args.listener:
            sys.exit("--servers needs --listener")
        crowd_run(args, app)
        return

    with bs.Scratch() as scratch:
        ports = []
        for i in range(10):
            repo = scratch.make_repo(f"project-{i}")
            for _ in range(2):
                ports.append(scratch.start_server(repo, seconds=600)[1])
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["HOME"] = scratch.path  # no settings: nothing read but the defaults

        # Bytes: the user's own servers may sit in folders whose names are no
        # UTF-8; only the first cell, the port, is read.
        listed = subprocess.run([app, "list", "--source", "native"], env=env,
                                stdout=subprocess.PIPE, check=True).stdout
        found = {int(line.split()[0]) for line in listed.splitlines() if line.strip()}
        missing = [p for p in ports if p not in found]
        if missing:
            sys.exit(f"berthline list missed servers on ports {missing}")

        commands = {
            "berthline list --source native": [app, "list", "--source", "native"],
            "berthline list --source lsof": [app, "list", "--source", "lsof"],
            "ss -ltnpH": [SS, "-ltnpH"],
        }
        for argv in commands.values():  # warm the page cache
            wall_ms(argv, env)
        times = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, argv in commands.items():
                times[name].append(wall_ms(argv, env))

        ss = bs.median(times["ss -ltnpH"])
        print(f"{len(ports)} servers in 10 repositories, {args.runs} runs each, "
              "median wall time of the whole process:")
        for name, values in times.items():
            median = bs.median(values)
            print(f"  {name:32s} {median:8.2f} ms   {median / ss:5.2f}x ss")
        native = bs.median(times["berthline list --source native"])
        verdict = "met" if native <= 2 * ss else "MISSED"
        print(f"target native <= 2x ss: {verdict} ({native / ss:.2f}x)")


if __name__ == "__main__":
    main()
