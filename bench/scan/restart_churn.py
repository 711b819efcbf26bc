#!/usr/bin/env python3
"""What a scan shows while a listed server keeps exiting and restarting.

Sets up two temp git repositories: "steady", with a server that runs for the
whole test, and "churn", with a server that restarts in a loop, each life
lasting 30 to 250 ms after it binds (about one to four scans), so that it often
exits between a scan's listing and its lookups. Then:

  1. runs berthline-scan --source lsof --scans times (one scan per run) and classifies each:
     - whether the steady server is listed under its project name with its
       branch (it must be, every time);
     - whether a churn server is listed, and whether under its project name
       (it was still there for the working-directory lookup) or under a
       fallback label (it had gone by then: lsof's status 1 case);
  2. runs the bare lookup, lsof -a -p <steady>,<churn> -d cwd -Fn, right after
     a listing, as often, and counts how often lsof exits 1 while still
     printing the steady server's directory (the case the scan must survive).

Run by hand: bench/scan/restart_churn.py [--tool PATH] [--scans N]
"""
import argparse
import json
import os
import random
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bs  # noqa: E402


class Churn(threading.Thread):
    """Restarts a short-lived server in `cwd` until stopped; pids it started go to `pids`."""

    def __init__(self, cwd):
        super().__init__(daemon=True)
        self.cwd, self.pids, self.stopped = cwd, set(), threading.Event()
        self.current = None

    def run(self):
        while not self.stopped.is_set():
            life = random.uniform(0.03, 0.25)
            proc = subprocess.Popen(["/usr/bin/python3", bs.SERVER, "--seconds", str(life)],
                                    cwd=self.cwd, stdout=subprocess.DEVNULL)
            self.current = proc
            self.pids.add(proc.pid)
            proc.wait()

    def stop(self):
        self.stopped.set()
        self.join(timeout=10)
        if self.current and self.current.poll() is None:
            self.current.terminate()
            self.current.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", help="path of berthline-scan")
    parser.add_argument("--scans", type=int, default=60)
    args = parser.parse_args()
    tool = bs.find_tool(args.tool)

    with bs.Scratch() as scratch:
        steady_repo = scratch.make_repo("steady")
        churn_repo = scratch.make_repo("churn")
        steady, _ = scratch.start_server(steady_repo, seconds=600)
        churn = Churn(churn_repo)
        churn.start()
        try:
            counts = {"scans": 0, "failedScans": 0, "steadyLabelled": 0, "steadyMissing": 0,
                      "steadyWrongLabel": 0, "churnListedWithProject": 0,
                      "churnListedWithFallback": 0, "churnFallbackWithoutStartTime": 0,
                      "churnAbsent": 0}
            fallback_labels = set()
            for _ in range(args.scans):
                done = subprocess.run([tool, "--source", "lsof"], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
                counts["scans"] += 1
                result = json.loads(done.stdout)
                if result["error"] is not None:
                    counts["failedScans"] += 1
                    continue
                entries = result["entries"]
                mine = [e for e in entries if e["pid"] == steady.pid]
                if not mine:
                    counts["steadyMissing"] += 1
                elif mine[0]["projectName"] == "steady" and mine[0]["branch"] == "main":
                    counts["steadyLabelled"] += 1
                else:
                    counts["steadyWrongLabel"] += 1
                churned = [e for e in entries if e["pid"] in churn.pids]
                if not churned:
                    counts["churnAbsent"] += 1
                elif churned[0]["projectName"] == "churn":
                    counts["churnListedWithProject"] += 1
                else:
                    counts["churnListedWithFallback"] += 1
                    fallback_labels.add(churned[0]["projectName"])
                    if churned[0]["startTime"] is None:
                        counts["churnFallbackWithoutStartTime"] += 1

            bare = {"runs": 0, "exit0": 0, "exit1": 0, "exit1WithSteady": 0, "other": 0}
            for _ in range(args.scans):
                listing = subprocess.run([bs.LSOF, "-iTCP", "-sTCP:LISTEN", "-n", "-P"],
                                         stdout=subprocess.PIPE, text=True).stdout
                churn_pids = [int(line.split()[1]) for line in listing.splitlines()[1:]
                              if line.split() and line.split()[1].isdigit()
                              and int(line.split()[1]) in churn.pids]
                if not churn_pids:
                    continue
                pid_list = f"{steady.pid},{churn_pids[0]}"
                done = subprocess.run([bs.LSOF, "-a", "-p", pid_list, "-d", "cwd", "-Fn"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                bare["runs"] += 1
                if done.returncode == 0:
                    bare["exit0"] += 1
                elif done.returncode == 1:
                    bare["exit1"] += 1
                    if f"p{steady.pid}\nn{steady_repo}\n" in done.stdout:
                        bare["exit1WithSteady"] += 1
                else:
                    bare["other"] += 1
        finally:
            churn.stop()
        counts["churnRestarts"] = len(churn.pids)
        counts["fallbackLabels"] = sorted(fallback_labels)

    print(json.dumps({"scan": counts, "bareLookupAfterListing": bare}, indent=2))
    ok = counts["steadyLabelled"] == counts["scans"]
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
