#!/usr/bin/env python3
"""What naming each server's framework adds to a scan, in one run.

Starts 20 loopback servers (python scripts, so the detection reads each
script once) in 10 temp git repositories, each with a package.json and a
manage.py for the detection to look at, then measures per-scan processor
time (user + system, the scanner's threads and every command it waits for)
of berthline-scan with the detection on and off (--no-framework), for both
sources, in alternating rounds so that the machine's noise falls on both
alike. Scans are warm, as in the app: the command lines are read at the
first scan of each process only. Also reports one cold scan each way (every
command line and project file read).

Target: warm scans with the detection cost at most 5 % more processor time.

Run by hand: bench/scan/framework_cost.py [--tool PATH] [--rounds N]
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bs  # noqa: E402


def cpu_per_scan(tool, source, runs, warmup, framework):
    argv = [tool, "--source", source, "--warmup", str(warmup), "--repeat", str(runs)]
    if not framework:
        argv.append("--no-framework")
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    result = json.loads(done.stdout)
    return result["timing"]["cpuMsPerScan"], result["entries"]


def compare(tool, source, rounds, runs):
    on, off = [], []
    entries = []
    for _ in range(rounds):
        cpu, entries = cpu_per_scan(tool, source, runs, 1, True)
        on.append(cpu)
        cpu, _ = cpu_per_scan(tool, source, runs, 1, False)
        off.append(cpu)
    cold_on = bs.median([cpu_per_scan(tool, source, 1, 0, True)[0] for _ in range(rounds)])
    cold_off = bs.median([cpu_per_scan(tool, source, 1, 0, False)[0] for _ in range(rounds)])
    named = sum(1 for e in entries if e.get("framework"))
    return {
        "entries": len(entries),
        "entriesWithFramework": named,
        "warmCpuMsPerScan": {"on": round(bs.median(on), 3), "off": round(bs.median(off), 3)},
        "warmOnOverOff": round(bs.median(on) / bs.median(off), 4) if bs.median(off) else None,
        "coldCpuMs": {"on": round(cold_on, 3), "off": round(cold_off, 3)},
        "coldOnOverOff": round(cold_on / cold_off, 4) if cold_off else None,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", help="path of berthline-scan")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    tool = bs.find_tool(args.tool)

    summary = {}
    with bs.Scratch() as scratch:
        for i in range(20):
            name = f"project-{i % 10:02d}"
            repo = os.path.join(scratch.path, name)
            if not os.path.isdir(repo):
                scratch.make_repo(name)
                with open(os.path.join(repo, "package.json"), "w") as f:
                    json.dump({"name": name, "dependencies": {"express": "^4.19.2"},
                               "devDependencies": {"vite": "^5.2.0"}}, f)
                with open(os.path.join(repo, "manage.py"), "w") as f:
                    f.write("#!/usr/bin/env python3\n")
            scratch.start_server(repo, seconds=900)
        # A warm native scan takes about a millisecond, and processor time is
        # counted in ticks: hundreds of scans a measurement keep that noise small.
        summary["native"] = compare(tool, "native", args.rounds, 400)
        summary["lsof"] = compare(tool, "lsof", args.rounds, 10)
    summary["target"] = {"warmOnOverOff": 1.05}
    summary["loadAverage"] = os.getloadavg()
    print(json.dumps(summary, indent=2))
    ok = all(summary[s]["warmOnOverOff"] is not None and summary[s]["warmOnOverOff"] <= 1.05
             for s in ("native", "lsof"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
