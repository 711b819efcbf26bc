#!/usr/bin/env python3
"""What a scan costs with each source, side by side in one run.

Starts 20 loopback servers in 10 temp git repositories (each stops by
itself), then measures, per scan, processor time (user + system, the scanner's
threads and every command it waits for) and wall time for:
  - the native source:   berthline-scan --source native (later scans confirm
                         the socket holders they know: one link per holder)
  - the same, walking all of /proc at every scan (--full-walk), as the
                         native source does on its first scan and every 30 s
  - the lsof source:     berthline-scan --source lsof
  - ss -ltnpH alone      (the kernel's socket table with owners, no enrichment)
Scans are warm (the root and branch cache filled by one untimed scan), as
they are in the app. The same three are measured again with 2,000 established
loopback connections open, and with 200 servers, to show how each grows.

Targets: native processor time at most a tenth of the lsof source's; native
wall time at most twice that of ss -ltnpH.

Run by hand: bench/scan/native_vs_lsof.py [--tool PATH] [--quick]
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_support as bs  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SS = bs.first_existing("/usr/bin/ss", "/bin/ss", "/usr/sbin/ss")


def children_cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (usage.ru_utime + usage.ru_stime) * 1000.0


def scan(tool, source, runs, *extra):
    """Per-scan wall (median, ms) and processor time (ms) of warm scans."""
    done = subprocess.run([tool, "--source", source, *extra, "--warmup", "1", "--repeat",
                           str(runs)],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    result = json.loads(done.stdout)
    return result["timing"]["medianMs"], result["timing"]["cpuMsPerScan"], result


def ss_alone(runs):
    walls, cpus = [], []
    for _ in range(runs):
        cpu0, t0 = children_cpu_ms(), time.perf_counter()
        subprocess.run([SS, "-ltnpH"], stdout=subprocess.DEVNULL, check=True)
        walls.append((time.perf_counter() - t0) * 1000.0)
        cpus.append(children_cpu_ms() - cpu0)
    return bs.median(walls), sum(cpus) / len(cpus)


def measure(tool, runs_native, runs_lsof):
    native_wall, native_cpu, native = scan(tool, "native", runs_native)
    walk_wall, walk_cpu, _ = scan(tool, "native", runs_native, "--full-walk")
    lsof_wall, lsof_cpu, lsof = scan(tool, "lsof", runs_lsof)
    ss_wall, ss_cpu = ss_alone(runs_native)
    return {
        "entries": {"native": len(native["entries"]), "lsof": len(lsof["entries"])},
        "wallMs": {"native": round(native_wall, 3), "nativeFullWalk": round(walk_wall, 3),
                   "lsof": round(lsof_wall, 2), "ss": round(ss_wall, 2)},
        "cpuMs": {"native": round(native_cpu, 3), "nativeFullWalk": round(walk_cpu, 3),
                  "lsof": round(lsof_cpu, 2), "ss": round(ss_cpu, 2)},
        "nativeCpuOverLsof": round(native_cpu / lsof_cpu, 4) if lsof_cpu else None,
        "nativeFullWalkCpuOverLsof": round(walk_cpu / lsof_cpu, 4) if lsof_cpu else None,
        "nativeWallOverSs": round(native_wall / ss_wall, 3) if ss_wall else None,
        "nativeFullWalkWallOverSs": round(walk_wall / ss_wall, 3) if ss_wall else None,
    }


def start_servers(scratch, count, repos):
    for i in range(count):
        repo = os.path.join(scratch.path, f"project-{i % repos:02d}")
        if not os.path.isdir(repo):
            scratch.make_repo(f"project-{i % repos:02d}")
        scratch.start_server(repo, seconds=900)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", help="path of berthline-scan")
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    args = parser.parse_args()
    tool = bs.find_tool(args.tool)
    runs_native, runs_lsof = (10, 3) if args.quick else (40, 10)

    summary = {}
    with bs.Scratch() as scratch:
        start_servers(scratch, 20, 10)
        summary["20 servers"] = measure(tool, runs_native, runs_lsof)

        holder = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "connection_holder.py"),
                                   "--connections", "2000", "--seconds", "600"],
                                  stdout=subprocess.PIPE, text=True)
        scratch.servers.append(holder)
        if holder.stdout.readline().strip() != "ready":
            sys.exit("the connection holder did not come up")
        summary["20 servers + 2000 connections"] = measure(tool, runs_native, runs_lsof)
        holder.terminate()
        holder.wait()

        start_servers(scratch, 180, 10)
        summary["200 servers"] = measure(tool, runs_native, runs_lsof)

    base = summary["20 servers"]
    summary["growth"] = {
        name: {source: round(summary[name]["cpuMs"][source] / base["cpuMs"][source], 2)
               for source in ("native", "nativeFullWalk", "lsof", "ss") if base["cpuMs"][source]}
        for name in ("20 servers + 2000 connections", "200 servers")
    }
    summary["targets"] = {"nativeCpuOverLsof": 0.1, "nativeWallOverSs": 2.0}
    summary["loadAverage"] = os.getloadavg()
    print(json.dumps(summary, indent=2))
    ok = (base["nativeFullWalkCpuOverLsof"] <= 0.1 and base["nativeFullWalkWallOverSs"] <= 2.0)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
