#!/usr/bin/env python3
"""How much a scan costs beyond the commands it has to run.

Starts 20 loopback servers in 10 temp git repositories (two per repository,
one at its top and one in a subdirectory; each stops by itself), then, in the
same run:
  - a cold scan: berthline-scan --source lsof --repeat 1 in fresh processes (empty cache);
  - warm scans: berthline-scan --warmup 1 --repeat 30;
  - the bare commands a scan runs, 30 times each, interleaved: the listing
    (lsof -iTCP -sTCP:LISTEN -n -P), the working-directory lookup
    (lsof -a -p <pids> -d cwd -Fn) and the start-time lookup
    (ps -p <pids> -o pid=,lstart=, LC_ALL=C).
Prints the medians and the ratio
    median scan / (median listing + larger of the two lookup medians),
whose target is at most 1.2.

The machine may be busy with other work that comes and goes, which skews a
block of 30 scans against a later block of commands. So the script also
measures interleaved: 30 rounds of one warm scan (berthline-scan --warmup 1
--repeat 1) followed by the three commands, and gives that ratio too.

Run by hand: bench/scan/scan_vs_tools.py [--tool PATH]
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bs  # noqa: E402

REPOS, SERVERS_PER_REPO, RUNS = 10, 2, 30


def listed_pids(listing):
    """The pids a scan would look up: listening sockets on ports 1024-49151."""
    pids = set()
    for line in listing.decode(errors="replace").splitlines()[1:]:
        fields = line.split()
        if len(fields) >= 9 and fields[-1] == "(LISTEN)" and ":" in fields[-2]:
            port = fields[-2].rsplit(":", 1)[1]
            if port.isdigit() and 1024 <= int(port) <= 49151 and fields[1].isdigit():
                pids.add(int(fields[1]))
    return sorted(pids)


def scan(tool, *args):
    # The lsof source: the bare commands below are the ones it runs.
    done = subprocess.run([tool, "--source", "lsof", *args], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", help="path of berthline-scan")
    args = parser.parse_args()
    tool = bs.find_tool(args.tool)

    with bs.Scratch() as scratch:
        ours = {}
        for r in range(REPOS):
            repo = scratch.make_repo(f"project-{r:02d}")
            web = os.path.join(repo, "web")
            os.makedirs(web)
            for cwd in (repo, web)[:SERVERS_PER_REPO]:
                proc, port = scratch.start_server(cwd, seconds=600)
                ours[proc.pid] = os.path.basename(repo)

        # Cold: each fresh process starts with an empty cache.
        cold = [scan(tool, "--repeat", "1") for _ in range(3)]
        warm = scan(tool, "--warmup", "1", "--repeat", str(RUNS))

        found = {e["pid"]: e for e in warm["entries"] if e["pid"] in ours}
        labelled = sum(1 for pid, e in found.items() if e["projectName"] == ours[pid]
                       and e["branch"] == "main" and e["startTime"])
        if labelled != len(ours):
            sys.exit(f"the scan labelled {labelled} of our {len(ours)} servers correctly")

        _, listing = bs.timed_ms([bs.LSOF, "-iTCP", "-sTCP:LISTEN", "-n", "-P"])
        pid_list = ",".join(str(p) for p in listed_pids(listing))
        ps_env = dict(os.environ, LC_ALL="C")
        times = {"listing": [], "cwd": [], "ps": []}
        for _ in range(RUNS):
            times["listing"].append(bs.timed_ms([bs.LSOF, "-iTCP", "-sTCP:LISTEN", "-n", "-P"])[0])
            # Status 1 when a listed process has gone meanwhile (not ours).
            times["cwd"].append(bs.timed_ms([bs.LSOF, "-a", "-p", pid_list, "-d", "cwd", "-Fn"],
                                            ok_codes=(0, 1))[0])
            times["ps"].append(bs.timed_ms([bs.PS, "-p", pid_list, "-o", "pid=,lstart="],
                                           env=ps_env)[0])

        # Interleaved: each round a warm scan, then the three commands.
        rounds = {"scan": [], "listing": [], "cwd": [], "ps": []}
        for _ in range(RUNS):
            rounds["scan"].append(scan(tool, "--warmup", "1", "--repeat", "1")["timing"]["medianMs"])
            rounds["listing"].append(bs.timed_ms([bs.LSOF, "-iTCP", "-sTCP:LISTEN", "-n", "-P"])[0])
            rounds["cwd"].append(bs.timed_ms([bs.LSOF, "-a", "-p", pid_list, "-d", "cwd", "-Fn"],
                                             ok_codes=(0, 1))[0])
            rounds["ps"].append(bs.timed_ms([bs.PS, "-p", pid_list, "-o", "pid=,lstart="],
                                            env=ps_env)[0])

    med = {k: bs.median(v) for k, v in times.items()}
    budget = med["listing"] + max(med["cwd"], med["ps"])
    scan_median = warm["timing"]["medianMs"]
    imed = {k: bs.median(v) for k, v in rounds.items()}
    ibudget = imed["listing"] + max(imed["cwd"], imed["ps"])
    summary = {
        "servers": len(ours),
        "listedProcesses": len(pid_list.split(",")),
        "entries": len(warm["entries"]),
        "coldScanMs": [c["timing"]["medianMs"] for c in cold],
        "coldScanDurationMs": [round(c["diagnostics"]["duration"] * 1000, 3) for c in cold],
        "warmScan": warm["timing"],
        "warmScanDurationMs": round(warm["diagnostics"]["duration"] * 1000, 3),
        "bareMedianMs": {k: round(v, 3) for k, v in med.items()},
        "bareMinMs": {k: round(min(v), 3) for k, v in times.items()},
        "budgetMs": round(budget, 3),
        "ratio": round(scan_median / budget, 3),
        "target": 1.2,
        "interleaved": {
            "medianMs": {k: round(v, 3) for k, v in imed.items()},
            "budgetMs": round(ibudget, 3),
            "ratio": round(imed["scan"] / ibudget, 3),
        },
        "loadAverage": os.getloadavg(),
    }
    print(json.dumps(summary, indent=2))
    return 0 if summary["ratio"] <= summary["target"] else 1


if __name__ == "__main__":
    sys.exit(main())
