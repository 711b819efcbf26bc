#!/usr/bin/env python3
"""A developer's busy desk: the user's own servers, for running the test suite
beside them as on a machine in daily use.

    busy_desk.py [--minutes 60] [--listeners 60]

Starts, as the user running it, in a temp folder of its own:
  - servers in ordinary git repositories (one on a branch with a slash);
  - a server in a repository whose HEAD is a symbolic ref to another symbolic
    ref, which only git itself can resolve;
  - a server in a repository whose folder name is not UTF-8;
  - a server in a repository named with CJK characters and an emoji;
  - --listeners more listeners, some in those repositories, some in plain
    folders.
Every one listens on 127.0.0.1 only, on a port in 1024-49151, and stops by
itself after --minutes. Prints one line, "busy desk: N servers in FOLDER", when
all listen. SIGTERM or SIGINT to its pid stops them all and removes the folder;
a server also stops when the desk dies by any other signal.
"""

import argparse
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from git_repository import GIT, make_repository  # noqa: E402

PREFIX = "berthline-busy-desk-"

# Listens on a loopback port in the listed range, prints it, and exits after
# argv[1] seconds.
SERVER = r"""
import socket, sys, time
s = socket.socket()
while True:
    s.bind(("127.0.0.1", 0))
    if s.getsockname()[1] <= 49151:
        break
    s.close()
    s = socket.socket()
s.listen(8)
print(s.getsockname()[1], flush=True)
time.sleep(float(sys.argv[1]))
"""

PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def git(repo, *args):
    subprocess.run([GIT, "-C", repo] + list(args), check=True, stdout=subprocess.DEVNULL)


def folders(root):
    """Every folder a server runs in."""
    made = [make_repository(root, "storefront"),
            make_repository(root, "billing-api", branch="feature/invoices"),
            make_repository(root, "docs-site")]

    # HEAD -> refs/heads/current -> refs/heads/main: the branch file holds a
    # symbolic ref, not an object name, so the branch reader hands it to git.
    chained = make_repository(root, "chained-head")
    git(chained, "symbolic-ref", "refs/heads/current", "refs/heads/main")
    git(chained, "symbolic-ref", "HEAD", "refs/heads/current")
    made.append(chained)

    # Names as bytes: Latin-1 "café" and a lone 0xff, no UTF-8 at all.
    raw = os.path.join(os.fsencode(root), b"caf\xe9-\xff-project")
    os.makedirs(raw)
    made.append(_init_in(os.fsdecode(raw)))

    made.append(make_repository(root, "店舗-サイト-🚀"))
    for name in ("scratch", "downloads"):  # in no project
        path = os.path.join(root, name)
        os.makedirs(path)
        made.append(path)
    return made


def _init_in(path):
    """An existing folder as a repository with one commit."""
    subprocess.run([GIT, "init", "-q", "-b", "main", path], check=True)
    with open(os.path.join(path, "README"), "w") as f:
        f.write("not UTF-8\n")
    git(path, "add", "README")
    git(path, "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
        "commit", "-q", "-m", "one")
    return path


def start(cwd, seconds):
    proc = subprocess.Popen(["/usr/bin/python3", "-c", SERVER, str(seconds)], cwd=cwd,
                            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            preexec_fn=die_with_parent)
    line = proc.stdout.readline()
    proc.stdout.close()
    if not line.strip().isdigit():
        proc.kill()
        proc.wait()
        raise SystemExit(f"busy desk: a server in {cwd!r} did not start")
    return proc


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--listeners", type=int, default=60)
    args = parser.parse_args()
    seconds = args.minutes * 60

    root = tempfile.mkdtemp(prefix=PREFIX)
    procs = []

    def stop_all(*_):
        for proc in procs:
            if proc.poll() is None:
                proc.terminate()
        for proc in procs:
            proc.wait()
        if os.path.basename(root).startswith(PREFIX):
            subprocess.run(["rm", "-rf", "--one-file-system", root])
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop_all)
    signal.signal(signal.SIGINT, stop_all)
    try:
        places = folders(root)
        for path in places:  # one server in every repository and folder
            procs.append(start(path, seconds))
        for i in range(args.listeners):
            procs.append(start(places[i % len(places)], seconds))
    except BaseException:
        stop_all()
        raise
    print(f"busy desk: {len(procs)} servers in {root}", flush=True)
    deadline = time.monotonic() + seconds + 5
    while time.monotonic() < deadline and any(p.poll() is None for p in procs):
        time.sleep(1)
    stop_all()


if __name__ == "__main__":
    main()
