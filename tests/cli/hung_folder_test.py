"""A server whose folder stopped answering costs no other server its project.

A small FUSE file system (tests/support/hanging_fs.py) holds a repository and
stops answering one throwaway user while a gate file exists; root is always
answered, so it can unmount. Servers run as that user in the hung folder and
in two ordinary repositories, and the program runs as that user too: the
command line (both sources) lists the ordinary servers with their project and
branch in the same scan, and the hung one outside any project; the tray app
under Xvfb keeps scanning without piling up threads or processes, and ends on
SIGTERM while the folder still hangs.

Needs root, /dev/fuse, fusermount3 and Debian's python3-fuse: without them the
test is skipped, saying which is missing.

    hung_folder_test.py --app PATH [unittest arguments]
"""

import argparse
import json
import os
import pwd
import random
import shutil
import signal
import string
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "support")
sys.path.insert(0, SUPPORT)
from git_repository import make_repository  # noqa: E402
from unittest_status import run_tests  # noqa: E402

APP = None
DEBIAN_PYTHON = "/usr/bin/python3"
FUSERMOUNT = "/usr/bin/fusermount3"

SERVER = r"""
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
time.sleep(float(sys.argv[1]))
"""


def missing_prerequisite():
    if os.geteuid() != 0:
        return "needs root (a throwaway user and a FUSE mount)"
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is not there"
    if not os.access(FUSERMOUNT, os.X_OK):
        return "fusermount3 is not installed (Debian's fuse3)"
    probe = subprocess.run([DEBIAN_PYTHON, "-c", "import fuse"], capture_output=True)
    if probe.returncode != 0:
        return "python3-fuse is not installed"
    return None


def is_mounted(path):
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == path for line in f)


def wait_until(check, what, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"gave up waiting for {what}")


def processes_of(uid):
    """The pids of `uid`'s processes (read from /proc, which never hangs)."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.stat(f"/proc/{name}").st_uid == uid:
                    found.append(int(name))
            except OSError:
                pass
    return found


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def state_of(pid):
    """The process's state letter, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


class HungFolder(unittest.TestCase):
    def setUp(self):
        why = missing_prerequisite()
        if why:
            self.skipTest(why)
        self.procs = []
        self.scratch = tempfile.mkdtemp(prefix="berthline-hung-test-")
        os.chmod(self.scratch, 0o755)
        self.addCleanup(self.remove_scratch)
        self.make_user()
        self.gate = os.path.join(self.scratch, "gate")
        self.mountpoint = os.path.join(self.scratch, "mnt")
        os.mkdir(self.mountpoint)
        self.mount()
        self.home = os.path.join(self.scratch, "home")
        os.makedirs(os.path.join(self.home, ".config", "Berthline"))
        self.shop = make_repository(self.scratch, "shop", "feature/shop")
        self.blog = make_repository(self.scratch, "blog", "main")
        subprocess.run(["chown", "-R", f"{self.uid}:{self.gid}", self.home, self.shop,
                        self.blog], check=True)
        self.hung_folder = os.path.join(self.mountpoint, "repo", "src")
        self.ports = {}
        for name, folder in (("shop", self.shop), ("blog", self.blog),
                             ("hung", self.hung_folder)):
            self.ports[name] = self.start_server(folder)
        # From here on every request of the user waits.
        open(self.gate, "w").close()
        self.addCleanup(self.release)

    # --- fixture ---------------------------------------------------------

    def make_user(self):
        name = "blt" + "".join(random.choice(string.ascii_lowercase) for _ in range(8))
        # The cases run side by side: another useradd may hold the password
        # file's lock for a moment.
        for attempt in range(10):
            made = subprocess.run(["/usr/sbin/useradd", "--create-home", "--shell",
                                   "/usr/sbin/nologin", "--user-group", name],
                                  capture_output=True, text=True)
            if made.returncode == 0:
                break
            time.sleep(0.5)
        else:
            self.fail(f"useradd {name}: {made.stderr.strip()}")
        self.user = name
        self.addCleanup(self.remove_user)
        entry = pwd.getpwnam(name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def remove_user(self):
        # Whatever still runs as the user is ours (the servers, a program
        # under test, a child stuck on the folder until the release).
        for pid in processes_of(self.uid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        subprocess.run(["/usr/sbin/userdel", "--force", "--remove", self.user],
                       capture_output=True)

    def mount(self):
        log = open(os.path.join(self.scratch, "fs.log"), "w")
        fs = subprocess.Popen([DEBIAN_PYTHON, os.path.join(SUPPORT, "hanging_fs.py"),
                               self.mountpoint, str(self.uid), self.gate],
                              stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        log.close()
        self.fs = fs
        self.addCleanup(self.unmount)
        wait_until(lambda: is_mounted(self.mountpoint) or fs.poll() is not None,
                   "the FUSE folder")
        self.assertTrue(is_mounted(self.mountpoint), "the hanging file system did not mount")

    def release(self):
        if os.path.exists(self.gate):
            os.unlink(self.gate)

    def unmount(self):
        # Always, even when the test failed: let every waiting request go,
        # detach the mount, and stop the file system (which fails whatever
        # it still holds).
        self.release()
        if is_mounted(self.mountpoint):
            subprocess.run([FUSERMOUNT, "-u", "-z", self.mountpoint], capture_output=True)
        if is_mounted(self.mountpoint):
            subprocess.run(["umount", "-l", self.mountpoint], capture_output=True)
        if self.fs.poll() is None:
            self.fs.terminate()
            try:
                self.fs.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.fs.kill()
                self.fs.wait()

    def remove_scratch(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if (os.path.basename(self.scratch).startswith("berthline-hung-test-")
                and not is_mounted(self.mountpoint)):
            shutil.rmtree(self.scratch, ignore_errors=True)

    def as_user(self, argv, env=None):
        words = ["/usr/bin/setpriv", f"--reuid={self.uid}", f"--regid={self.gid}",
                 "--clear-groups", "--", "/usr/bin/env", "-i"]
        environment = {"HOME": self.home, "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
                       "LC_ALL": "C.UTF-8"}
        environment.update(env or {})
        words += [f"{k}={v}" for k, v in environment.items()]
        return words + argv

    def start_server(self, folder):
        """A server in `folder` on a port the panel lists; its port."""
        for _ in range(40):
            proc = subprocess.Popen(self.as_user([DEBIAN_PYTHON, "-c", SERVER, "600"]),
                                    cwd=folder, stdout=subprocess.PIPE, text=True)
            self.procs.append(proc)
            line = proc.stdout.readline()
            if line.strip().isdigit() and 1024 <= int(line) <= 49151:
                return int(line)
            proc.kill()
            proc.wait()
        self.fail(f"no server started in {folder}")

    def settings(self, text):
        with open(os.path.join(self.home, ".config", "Berthline", "Berthline.conf"), "w") as f:
            f.write(text)

    def list_as_user(self, source):
        """`berthline list --json --source SOURCE` as the user: its document."""
        proc = subprocess.Popen(self.as_user([APP, "list", "--json", "--source", source]),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, text=True)
        self.procs.append(proc)
        try:
            out, _ = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            # Before anything else: let the folder answer, or the program
            # (stuck in the kernel) could not even be killed.
            self.release()
            proc.kill()
            proc.communicate()
            self.fail(f"berthline list --source {source} did not end while the folder hung")
        return json.loads(out)

    def entry(self, document, port):
        found = [e for e in document["entries"] if e["port"] == port]
        self.assertEqual(len(found), 1, f"port {port} in {document['entries']}")
        return found[0]

    def stuck_helpers(self):
        """The user's processes besides the servers and the program itself."""
        servers = {p.pid for p in self.procs}
        return [pid for pid in processes_of(self.uid)
                if pid not in servers and command_of(pid) not in (DEBIAN_PYTHON, "setpriv")]

    # --- cases -----------------------------------------------------------

    def test_every_other_server_keeps_its_project_in_the_same_scan(self):
        for source in ("native", "lsof"):
            with self.subTest(source=source):
                document = self.list_as_user(source)
                self.assertIsNone(document["error"])
                shop = self.entry(document, self.ports["shop"])
                self.assertEqual((shop["projectName"], shop["branch"]), ("shop", "feature/shop"))
                blog = self.entry(document, self.ports["blog"])
                self.assertEqual((blog["projectName"], blog["branch"]), ("blog", "main"))
                # Outside any project: labelled by its folder, with no branch
                # (in its project it would be "repo" on "fuse-branch").
                hung = self.entry(document, self.ports["hung"])
                self.assertEqual((hung["projectName"], hung["branch"]), ("src", ""))

    def test_scans_after_the_first_start_nothing_more_on_the_hung_folder(self):
        # The first run leaves at most its stat child in the kernel (and, on
        # the lsof source, its cwd run); later runs find them in /proc and
        # start no other.
        for source, most in (("native", 1), ("lsof", 2)):
            with self.subTest(source=source):
                before = set(self.stuck_helpers())
                self.list_as_user(source)
                first = self.stuck_helpers()
                self.assertLessEqual(len(set(first) - before), most,
                                     [command_of(p) for p in first])
                for _ in range(3):
                    document = self.list_as_user(source)
                    shop = self.entry(document, self.ports["shop"])
                    self.assertEqual(shop["branch"], "feature/shop")
                    self.assertEqual(self.entry(document, self.ports["hung"])["branch"], "")
                self.assertEqual(sorted(self.stuck_helpers()), sorted(first))

    def test_the_app_keeps_scanning_and_ends_on_sigterm_while_the_folder_hangs(self):
        display, runtime = self.start_display()
        for source in ("native", "lsof"):
            with self.subTest(source=source):
                self.run_app(source, display, runtime)

    def test_a_folder_that_hangs_after_answering_costs_no_other_server_its_project(self):
        # The folder answers for the first scans (its root and branch are
        # known), then stops. Every other server keeps its project in every
        # later scan, and the app still ends on SIGTERM, reaped.
        display, runtime = self.start_display()
        for source in ("native", "lsof"):
            with self.subTest(source=source):
                self.release()
                self.run_app(source, display, runtime, hang_later=True)

    def start_display(self):
        if not shutil.which("Xvfb") or not shutil.which("dbus-run-session"):
            self.skipTest("needs Xvfb and dbus-run-session")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0",
                                 "800x600x24", "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.procs.append(xvfb)
        display = ":" + xvfb.stdout.readline().decode().strip()
        runtime = os.path.join(self.scratch, "run")
        os.makedirs(runtime, 0o700, exist_ok=True)
        os.chown(runtime, self.uid, self.gid)
        return display, runtime

    def run_app(self, source, display, runtime, hang_later=False):
        self.settings(f"[General]\nrefreshInterval=1\nhasCompletedOnboarding=true\n"
                      f"debugLogging=true\nscanSource={source}\n")
        log_path = os.path.join(self.scratch, f"app-{source}.log")
        log = open(log_path, "w")
        session = subprocess.Popen(
            self.as_user(["/usr/bin/dbus-run-session", "--", APP],
                         {"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": runtime,
                          "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                          "NO_AT_BRIDGE": "1"}),
            stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        log.close()
        self.procs.append(session)

        def app_pid():
            for pid in processes_of(self.uid):
                if command_of(pid) == APP and state_of(pid) not in (None, "Z"):
                    return pid
            return None

        pid = wait_until(app_pid, "the app")
        since = 0

        def logged():
            with open(log_path, errors="replace") as f:
                return f.read()[since:]

        def scans():
            return logged().count("Scan complete")

        if hang_later:
            wait_until(lambda: scans() >= 3, "three scans while the folder answers", 60)
            self.assertNotIn("Folder '", logged())
            since = len(logged())
            open(self.gate, "w").close()
            # The repository's files are looked at again at every scan (FUSE
            # reports no changes), which is how the folder is found hung.
            root = os.path.dirname(self.hung_folder)
            wait_until(lambda: f"Folder '{root}'" in logged(), "the hung folder's line", 60)
        else:
            wait_until(lambda: f"Folder '{self.hung_folder}'" in logged(),
                       "the hung folder's line")
        # A scan may have a short-lived thread of its own at any moment: the
        # fewest threads seen over a few scans is what the app keeps.
        def fewest_threads_over(more):
            target = scans() + more
            fewest = thread_count(pid)
            while scans() < target:
                fewest = min(fewest, thread_count(pid))
                time.sleep(0.05)
            return fewest

        seen = scans()
        wait_until(lambda: scans() >= seen + 1, "one more scan")
        threads, helpers = fewest_threads_over(2), sorted(self.stuck_helpers())
        self.assertLessEqual(fewest_threads_over(4), threads)
        self.assertEqual(sorted(self.stuck_helpers()), helpers)
        if hang_later:
            # A server that lost its project would be labelled by its folder
            # at every scan.
            for name in ("shop", "blog"):
                self.assertNotIn(f"Using fallback label '{name}'", logged())

        # The folder still hangs: the app ends all the same, and its parent
        # can reap it (no thread of it is left in the kernel).
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: session.poll() is not None, "the app to end on SIGTERM")
        self.assertIn(state_of(pid), (None, "Z"))
        self.assertTrue(os.path.exists(self.gate), "the folder was released too early")
        self.assertIn("Quitting on a termination signal", logged())


def main():
    global APP
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    args, rest = parser.parse_known_args()
    APP = os.path.abspath(args.app)
    sys.exit(run_tests([sys.argv[0]] + rest))


if __name__ == "__main__":
    main()
