#!/usr/bin/env python3
"""A loopback TCP listener for the end-to-end runs and the benchmarks.

Binds 127.0.0.1 on a port the scanner lists (1024-49151), prints the port,
and exits by itself after --seconds. It never accepts a connection.

    loopback_server.py [--seconds N]

or, from Python, command(python, seconds[, folder]): its argument list,
from a copy in folder for a user who may not read this checkout (the
Wayland runs' test user).
"""
import argparse
import os
import random
import shutil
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


def command(python, seconds, folder=None):
    """The argument list that runs this listener; from a copy in `folder`
    when given, for a user who may not read this checkout."""
    script = os.path.abspath(__file__)
    if folder is not None:
        script = shutil.copy(script, os.path.join(folder, os.path.basename(script)))
        os.chmod(script, 0o644)
    return [python, script, "--seconds", str(seconds)]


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
