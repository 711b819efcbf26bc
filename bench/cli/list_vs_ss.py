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

Run by hand: bench/cli/list_vs_ss.py --app PATH [--runs N]
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "scan"))
import bench_support as bs  # noqa: E402

SS = bs.first_existing("/usr/bin/ss", "/bin/ss", "/usr/sbin/ss")


def wall_ms(argv, env):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return (time.perf_counter() - start) * 1000.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, help="the berthline executable")
    parser.add_argument("--runs", type=int, default=40)
    args = parser.parse_args()
    app = os.path.abspath(args.app)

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
