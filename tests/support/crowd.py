"""A crowd of servers for the tests and benchmarks that need many: the test
listener (a small C++ program) started many times over, in many real git
repositories, each on a loopback port the panel lists and each stopping by
itself after `seconds`."""

import os
import resource
import subprocess
from concurrent.futures import ThreadPoolExecutor

from git_repository import make_repository

LOWEST, HIGHEST = 1024, 49151


def make_repositories(parent, count, prefix="project"):
    """count repositories under parent, made a few at a time; their paths."""
    with ThreadPoolExecutor(max_workers=6) as pool:
        return list(pool.map(lambda i: make_repository(parent, f"{prefix}-{i}", f"branch-{i}"),
                             range(count)))


def descriptor_limit(soft, hard=None):
    """A preexec_fn that gives the child `soft` open files (and `hard`, when given)."""
    def apply():
        _, current_hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        top = current_hard if hard is None else hard
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(soft, top), top))
    return apply


class Crowd:
    """count listeners spread evenly over `repos`; stop() ends every one."""

    def __init__(self, listener, repos, count, seconds):
        self.procs = []  # (process, port, repository)
        wanted = [repos[i % len(repos)] for i in range(count)]
        try:
            while wanted:
                batch, wanted = wanted[:200], wanted[200:]
                started = [(subprocess.Popen([listener, "0", str(seconds)], cwd=repo,
                                             stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                             text=True), repo) for repo in batch]
                for proc, repo in started:
                    line = proc.stdout.readline()
                    proc.stdout.close()
                    port = int(line) if line.strip().isdigit() else 0
                    if LOWEST <= port <= HIGHEST:
                        self.procs.append((proc, port, repo))
                    else:  # past the listed range (or no start): again
                        self._end(proc)
                        wanted.append(repo)
        except BaseException:
            self.stop()
            raise

    @staticmethod
    def _end(proc):
        if proc.poll() is None and proc.pid > 0:
            proc.kill()
        proc.wait()

    def ports(self):
        """{port: pid} of the listeners still running."""
        return {port: proc.pid for proc, port, _ in self.procs if proc.poll() is None}

    def stop(self):
        for proc, _, _ in self.procs:
            if proc.poll() is None and proc.pid > 0:
                proc.kill()
        for proc, _, _ in self.procs:
            proc.wait()
        self.procs = []
