#!/usr/bin/env python3
"""One process listening on many loopback ports, for the panel's long-list
benchmark: every socket is one row of the panel.

    many_listeners.py COUNT SECONDS

Binds COUNT distinct ports on 127.0.0.1 in 20000-49151, prints "ready N"
once all listen, and exits by itself after SECONDS. It never accepts a
connection.
"""
import random
import resource
import signal
import socket
import sys
import time


def main():
    count, seconds = int(sys.argv[1]), float(sys.argv[2])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 64
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    socks = []
    ports = random.sample(range(20000, 49152), min(29152, count * 3))
    for port in ports:
        if len(socks) == count:
            break
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
            s.listen(1)
            socks.append(s)
        except OSError:
            s.close()
    if len(socks) < count:
        sys.exit(f"only {len(socks)} ports free")
    print(f"ready {len(socks)}", flush=True)
    time.sleep(max(0.0, seconds))


if __name__ == "__main__":
    main()
