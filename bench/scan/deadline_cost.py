#!/usr/bin/env python3
"""What looking at folders under a deadline costs a steady scan.

Starts 20 loopback servers in 10 temp git repositories (two per repository,
one at its top and one in a subdirectory; each stops by itself; no folder
hangs), then, in the same run and interleaved round by round, has two builds
of berthline-scan (this one, and one given with --base, e.g. built from the
commit before folder deadlines) scan warm: --warmup 3 --repeat 20
--pause-ms 100, on both sources. Prints for each source and build the median
of the rounds' median wall time and processor time per scan (this process's
threads and the commands they ran), and the ratios this / base.

Run by hand: bench/scan/deadline_cost.py --base PATH [--tool PATH] [--rounds N]
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bs  # noqa: E402

REPOS, SERVERS_PER_REPO = 10, 2


def scan(tool, source):
    done = subprocess.run([tool, "--source", source, "--warmup", "3", "--repeat", "20",
                           "--pause-ms", "100"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", help="path of this berthline-scan")
    parser.add_argument("--base", required=True, help="path of the berthline-scan to compare with")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    tools = {"this": bs.find_tool(args.tool), "base": os.path.abspath(args.base)}

    with bs.Scratch() as scratch:
        ours = {}
        for r in range(REPOS):
            repo = scratch.make_repo(f"project-{r:02d}")
            web = os.path.join(repo, "web")
            os.makedirs(web)
            for cwd in (repo, web)[:SERVERS_PER_REPO]:
                proc, _ = scratch.start_server(cwd, seconds=600)
                ours[proc.pid] = os.path.basename(repo)

        results = {}
        for _ in range(args.rounds):
            for source in ("native", "lsof"):
                for name, tool in tools.items():
                    document = scan(tool, source)
                    found = [e for e in document["entries"]
                             if e["pid"] in ours and e["projectName"] == ours[e["pid"]]
                             and e["branch"] == "main"]
                    if len(found) != len(ours):
                        sys.exit(f"{name} ({source}) labelled {len(found)} of {len(ours)}")
                    slot = results.setdefault(source, {}).setdefault(name, {"ms": [], "cpu": []})
                    slot["ms"].append(document["timing"]["medianMs"])
                    slot["cpu"].append(document["timing"]["cpuMsPerScan"])

    summary = {}
    for source, builds in results.items():
        med = {name: {k: round(bs.median(v), 3) for k, v in b.items()} for name, b in builds.items()}
        summary[source] = {
            "medianMs": {n: m["ms"] for n, m in med.items()},
            "cpuMsPerScan": {n: m["cpu"] for n, m in med.items()},
            "ratioMs": round(med["this"]["ms"] / med["base"]["ms"], 3),
            "ratioCpu": round(med["this"]["cpu"] / med["base"]["cpu"], 3),
        }
    print(json.dumps({"servers": len(ours), "rounds": args.rounds, "sources": summary}, indent=2))


if __name__ == "__main__":
    main()
