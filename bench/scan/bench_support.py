"""Shared pieces of the scan benchmarks: finding the tools, temp repositories,
self-stopping loopback servers, and medians."""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(ROOT, "tests", "e2e", "loopback_server.py")
# The minimal Qt Quick window that the panel's footprint and wakes are compared with.
MINIMAL_SCENE = os.path.join(ROOT, "bench", "app", "minimal_window.qml")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from git_repository import make_repository  # noqa: E402
TEMP_PREFIX = "berthline-bench-"


def find_tool(path_hint):
    """berthline-scan: the given path, else the newest one in a build folder."""
    if path_hint:
        return os.path.abspath(path_hint)
    found = glob.glob(os.path.join(ROOT, "build*", "bench", "scan", "berthline-scan"))
    found += glob.glob(os.path.join(ROOT, "build", "*", "bench", "scan", "berthline-scan"))
    if not found:
        sys.exit("berthline-scan not found; build it or pass --tool")
    return max(found, key=os.path.getmtime)


def first_existing(*paths):
    for p in paths:
        if os.access(p, os.X_OK):
            return p
    return paths[0]


LSOF = first_existing("/usr/sbin/lsof", "/usr/bin/lsof")
PS = first_existing("/bin/ps", "/usr/bin/ps")
GIT = first_existing("/usr/bin/git", "/usr/local/bin/git")


class Scratch:
    """A temp folder that is removed (only if it is ours) with every server in it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix=TEMP_PREFIX)
        self.servers = []

    def make_repo(self, name, branch="main"):
        return make_repository(self.path, name, branch)

    def start_server(self, cwd, seconds):
        """Starts a listener in cwd; returns (process, port)."""
        proc = subprocess.Popen(["/usr/bin/python3", SERVER,
                                 "--seconds", str(seconds)], cwd=cwd, stdout=subprocess.PIPE,
                                text=True)
        port = int(proc.stdout.readline())
        self.servers.append(proc)
        return proc, port

    def close(self):
        for proc in self.servers:
            if proc.poll() is None:
                proc.terminate()
        for proc in self.servers:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if os.path.basename(self.path).startswith(TEMP_PREFIX):
            shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def timed_ms(argv, env=None, ok_codes=(0,)):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    elapsed = (time.perf_counter() - start) * 1000.0
    if done.returncode not in ok_codes:
        sys.exit(f"{argv[0]} exited with {done.returncode}")
    return elapsed, done.stdout


def median(values):
    return statistics.median(values)
