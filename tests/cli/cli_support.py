"""Helpers of the command-line tests: a scratch folder with git repositories
and self-stopping loopback servers, and ways to run the program (into a pipe
or on a terminal) and read its table."""

import json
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


class Done:
    """A finished run. Its output stays bytes (`out`): other servers on the
    machine may sit in folders whose names are no UTF-8, and their lines are
    not this test's to read. `stdout` decodes it all, for output that is about
    this test's ports alone (kill, open, help); errors are decoded with any bad
    byte shown as an escape."""

    def __init__(self, returncode, out, err):
        self.returncode = returncode
        self.out = out
        self.stderr = err.decode("utf-8", "backslashreplace")

    @property
    def stdout(self):
        return self.out.decode()


def run(args, env, timeout=60):
    done = subprocess.run([app()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=env, timeout=timeout)
    return Done(done.returncode, done.stdout, done.stderr)


def run_on_pty(args, env):
    """Runs with standard output on a terminal; (exit status, output bytes, errors)."""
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
    err = proc.stderr.read().decode("utf-8", "backslashreplace")
    proc.stderr.close()
    return proc.wait(timeout=60), b"".join(chunks).replace(b"\r\n", b"\n"), err


def plain(out):
    """Output bytes without colour."""
    return re.sub(rb"\x1b\[[0-9;]*m", b"", out)


def _cells(line):
    return re.split(rb"\s{2,}", line.strip())


def header(out):
    """The first line's cells: the header on a terminal."""
    lines = [line for line in out.splitlines() if line.strip()]
    return [cell.decode() for cell in _cells(lines[0])] if lines else None


def line_for(out, port, pid):
    """The one line (bytes) of the table for `port` served by `pid`, or None:
    another server may listen on the same port number on another address."""
    key = str(port).encode()
    found = [line for line in out.splitlines()
             if _cells(line)[0] == key and str(pid).encode() in _cells(line)]
    if len(found) > 1:
        raise AssertionError(f"port {port} listed {len(found)} times: {found}")
    return found[0] if found else None


def row_for(out, port, pid):
    """The cells of `port`'s row, that line alone decoded (it is ours)."""
    line = line_for(out, port, pid)
    return [cell.decode() for cell in _cells(line)] if line is not None else None


def list_json(out):
    """`list --json` output as a document. Bytes that are no UTF-8 (in another
    server's entry) become lone surrogates rather than fail the whole
    document; a test reads only its own entries."""
    return json.loads(out.decode("utf-8", "surrogateescape"))


class CliCase(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch()
        self.addCleanup(self.scratch.close)


