#!/usr/bin/env python3
"""The cost of containers, with 20 containers and 20 plain servers in one run.

Starts a dockerd of its own (on a socket of its own: run it in a network
namespace of its own, as root), 20 busybox httpd containers published on
127.0.0.1 and 20 loopback servers in 10 temp git repositories, then:
  - the steady native scan's CPU with the container step against without
    (bench_container_scan, in one process, alternating), and the API requests
    the steady scans sent (target: within 1.1x, and none);
  - one API list through our client against `docker ps` as a whole process;
  - the time from `docker run` returning to the container's row in
    `berthline list` polled as fast as it runs.

Run by hand, as root:
  build/test/tests/berthline_test_netns python3 bench/containers/containers_bench.py \\
      --app build/test/src/app/berthline --bench build/test/bench/containers/bench_container_scan
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "scan"))
sys.path.insert(0, os.path.join(ROOT, "tests", "containers"))
import bench_support as bs  # noqa: E402
import engine_test as et  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--scans", type=int, default=4000)
    args = parser.parse_args()

    engine = et.Dockerd()
    engine.start()
    try:
        engine.build_image()
        with bs.Scratch() as scratch:
            for i in range(10):
                repo = scratch.make_repo(f"project-{i}")
                for _ in range(2):
                    scratch.start_server(repo, seconds=900)
            for i in range(20):
                port = et.free_port()
                engine.docker("run", "-d", "--init", "--name", f"bench-{i}", "-p",
                              f"127.0.0.1:{port}:8080", et.IMAGE)
            env = dict(os.environ, DOCKER_HOST=engine.host, HOME=scratch.path)
            done = subprocess.run([os.path.abspath(args.bench), str(args.scans), "50"],
                                  capture_output=True, text=True, env=env, check=True)
            steady = json.loads(done.stdout)
            print(json.dumps(steady, indent=1))

            # From `docker run` returning to the row in `berthline list`.
            delays = []
            for i in range(5):
                port = et.free_port()
                engine.docker("run", "-d", "--init", "--name", f"late-{i}", "-p",
                              f"127.0.0.1:{port}:8080", et.IMAGE)
                started = time.perf_counter()
                lists = 0
                while True:
                    out = subprocess.run([os.path.abspath(args.app), "list", "--json"],
                                         capture_output=True, env=env).stdout
                    lists += 1
                    entries = json.loads(out)["entries"]
                    if any(e["port"] == port and e["container"] for e in entries):
                        break
                delays.append(((time.perf_counter() - started) * 1000, lists))
            print(json.dumps({"startToRowMs": [round(d, 1) for d, _ in delays],
                              "listsNeeded": [n for _, n in delays],
                              "medianMs": round(statistics.median(d for d, _ in delays), 1)}))
    finally:
        engine.stop()


if __name__ == "__main__":
    main()
