"""Helpers of the command-line tests: a scratch folder with git repositories
and self-stopping loopback servers, and ways to run the program (into a pipe
or on a terminal) and read its table."""

import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
from git_repository import make_repository  # noqa: E402

# The program under test and the test listener, set by the test runner.
PROGRAMS = {"app": None, "listener": None}


def app():
    return PROGRAMS["app"]


# A loopback server that stops by itself; with --ignore-term it survives SIGTERM.
SERVER = r"""
import signal, socket, sys, time
if "--ignore-term" in sys.argv:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
time.sleep(60)
"""

SOURCES = ("native", "lsof")


class Scratch:
    """A temp folder with repositories and the servers started in it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="berthline-cli-test-")
        self.home = os.path.join(self.path, "home")
        os.makedirs(os.path.join(self.home, ".config"))
        self.procs = []

    def repo(self, name, branch="main"):
        return make_repository(self.path, name, branch)

    def folder(self, name):
        path = os.path.join(self.path, name)
        os.makedirs(path, exist_ok=True)
        return path

    def _start(self, argv, cwd, accept):
        for _ in range(40):
            proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, text=True)
            self.procs.append(proc)
            line = proc.stdout.readline()
            port = int(line) if line.strip().isdigit() else 0
            if port and accept(port):
                return proc, port
            stop(proc)
        raise AssertionError(f"no listener started: {argv}")

    def server(self, cwd, ignore_term=False, accept=lambda p: 1024 <= p <= 49151):
        """A python3 server in cwd on a port the panel lists; (process, port)."""
        argv = ["/usr/bin/python3", "-c", SERVER] + (["--ignore-term"] if ignore_term else [])
        return self._start(argv, cwd, accept)

    def listener(self, cwd, accept=lambda p: 1024 <= p <= 49151):
        """The test listener (a name no server rule knows) in cwd."""
        return self._start([PROGRAMS["listener"], "0", "60"], cwd, accept)

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NO_COLOR",
                            "BROWSER", "XDG_CONFIG_HOME")}
        env["HOME"] = self.home
        env.update(extra)
        return env

    def settings(self, text):
        folder = os.path.join(self.home, ".config", "Berthline")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Berthline.conf"), "w") as f:
            f.write(text)

    def close(self):
        for proc in self.procs:
            stop(proc)
        if os.path.basename(self.path).startswith("berthline-cli-test-"):
            shutil.rmtree(self.path, ignore_errors=True)


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    if proc.stdout:
        proc.stdout.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def alive(proc):
    return proc.poll() is None


def run(args, env, timeout=60):
    return subprocess.run([app()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, text=True, env=env, timeout=timeout)


def run_on_pty(args, env):
    """Runs with standard output on a terminal; (exit status, output, errors)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([app()] + args, stdout=slave, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, env=env)
    os.close(slave)
    chunks = []
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO once the program has closed its side
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(master)
    err = proc.stderr.read().decode()
    proc.stderr.close()
    return proc.wait(timeout=60), b"".join(chunks).decode().replace("\r\n", "\n"), err


def rows(text):
    """The table's lines as lists of cells (cells are two or more blanks apart)."""
    return [re.split(r"\s{2,}", line.strip()) for line in text.splitlines() if line.strip()]


def row_for(text, port):
    found = [r for r in rows(text) if r and r[0] == str(port)]
    return found[0] if found else None


class CliCase(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.close)


