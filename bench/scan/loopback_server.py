#!/usr/bin/env python3
"""A loopback TCP listener for the scan benchmarks.

Binds 127.0.0.1 on a port the scanner lists (1024-49151), prints the port,
and exits by itself after --seconds. It never accepts a connection.
"""
import argparse
import random
import signal
import socket
import sys
import time

LOWEST, HIGHEST = 1024, 49151


def bind_in_range():
    # Ephemeral ports reach past 49151, so pick ports ourselves.
    for _ in range(200):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", random.randint(20000, HIGHEST)))
            s.listen(8)
            return s
        except OSError:
            s.close()
    sys.exit("no free port in range")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=120.0)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    s = bind_in_range()
    print(s.getsockname()[1], flush=True)
    time.sleep(max(0.0, args.seconds))


if __name__ == "__main__":
    main()
