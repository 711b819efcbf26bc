#!/usr/bin/env python3
"""Holds N established loopback TCP connections open, both ends in this
process, for the scan benchmarks; prints "ready" once they are all up and
exits by itself after --seconds. The listener it connects to is closed once
the connections are accepted, so only the connections remain."""
import argparse
import resource
import signal
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--connections", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=120.0)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    need = 2 * args.connections + 64
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(need, hard), hard))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    ends = []
    for _ in range(args.connections):
        client = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
        ends += [client, server]
    listener.close()
    print("ready", flush=True)
    time.sleep(max(0.0, args.seconds))


if __name__ == "__main__":
    main()
