"""Servers in containers on real engines: a dockerd that the test starts in
its own network namespace, on a socket of its own, and the command line run
against it as a whole process. Every engine process the test starts is
stopped by its pid; nothing is left running."""

import argparse
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "cli"))
import cli_support  # noqa: E402
from cli_support import Scratch, run  # noqa: E402
from unittest_status import run_tests  # noqa: E402  (on the path cli_support set)

DOCKER = "/usr/bin/docker"  # the client that matches Debian's dockerd
IMAGE = "berthline-busybox-httpd:test"
PR_SET_CHILD_SUBREAPER = 36
PROGRAMS = {"engine_runs": None}


def free_port():
    """A free loopback port in the range the panel lists (the kernel's own
    picks may lie above it)."""
    for _ in range(200):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if 1024 <= port <= 49151:
            return port
    for port in range(20000 + os.getpid() % 10000, 49151):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) != 0:
                return port
    raise AssertionError("no free port")


def add_user(argv):
    """useradd, tried again while another test holds the user database's lock."""
    for _ in range(20):
        made = subprocess.run(["useradd"] + argv, capture_output=True, text=True)
        if made.returncode == 0 or "lock" not in made.stderr:
            return made
        time.sleep(0.5)
    return made


def delete_user(name, *options):
    """userdel, tried again while the user database is locked."""
    for _ in range(20):
        done = subprocess.run(["userdel", *options, name], capture_output=True, text=True)
        if done.returncode in (0, 6) or "lock" not in done.stderr:  # 6: no such user
            return
        time.sleep(0.5)


def reap_orphans():
    """Reaps the engine's children that were handed to us (we are a subreaper)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


class Dockerd:
    """A dockerd of the test's own: its socket, data and state in a temp folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="berthline-dockerd-")
        os.chmod(self.dir, 0o755)  # the docker group's user reaches the socket
        self.socket = os.path.join(self.dir, "docker.sock")
        self.host = "unix://" + self.socket
        self.proc = None
        self.made_bridge = False

    def start(self):
        for tool in ("/usr/sbin/dockerd", DOCKER, "/bin/busybox"):
            if not os.access(tool, os.X_OK):
                raise AssertionError(f"cannot start an engine: {tool} is missing "
                                     "(scripts/setup.sh installs docker.io and busybox-static)")
        had_bridge = subprocess.run(["ip", "link", "show", "docker0"], capture_output=True
                                    ).returncode == 0
        self.log = open(os.path.join(self.dir, "dockerd.log"), "wb")
        self.proc = subprocess.Popen(
            ["/usr/sbin/dockerd", "--iptables=false", "--ip-forward=false",
             "--host", self.host, "--data-root", os.path.join(self.dir, "data"),
             "--exec-root", os.path.join(self.dir, "exec"),
             "--pidfile", os.path.join(self.dir, "dockerd.pid"), "--group", "docker"],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            if self.docker("version", check=False).returncode == 0:
                self.made_bridge = not had_bridge
                return
            time.sleep(0.2)
        self.stop()
        with open(os.path.join(self.dir, "dockerd.log"), "rb") as f:
            tail = f.read()[-2000:].decode(errors="replace")
        raise AssertionError(f"dockerd did not answer on {self.socket}:\n{tail}")

    def docker(self, *args, check=True, env=None):
        done = subprocess.run([DOCKER, "-H", self.host] + list(args), capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, env=env, timeout=120)
        if check and done.returncode != 0:
            raise AssertionError(f"docker {' '.join(args)}: {done.stderr}")
        return done

    def build_image(self):
        """busybox-static's binary and its links, imported as an image."""
        root = os.path.join(self.dir, "image")
        os.makedirs(os.path.join(root, "bin"))
        shutil.copy("/bin/busybox", os.path.join(root, "bin", "busybox"))
        for applet in ("sh", "httpd", "sleep"):
            os.symlink("busybox", os.path.join(root, "bin", applet))
        tarball = os.path.join(self.dir, "image.tar")
        subprocess.run(["tar", "-C", root, "-cf", tarball, "."], check=True)
        self.docker("import", "-c", 'CMD ["/bin/busybox","httpd","-f","-p","8080"]', tarball,
                    IMAGE)

    def running(self, name):
        done = self.docker("inspect", "-f", "{{.State.Running}}", name, check=False)
        return done.stdout.strip() == "true"

    def stop(self):
        if self.proc and self.proc.poll() is None:
            ids = self.docker("ps", "-aq", check=False).stdout.split()
            if ids:
                self.docker("rm", "-f", *ids, check=False)
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.made_bridge:
            subprocess.run(["ip", "link", "delete", "docker0"], capture_output=True)
        reap_orphans()
        if os.path.basename(self.dir).startswith("berthline-dockerd-"):
            # The engine's files are root's, layers and all: ours to remove.
            subprocess.run(["rm", "-rf", "--one-file-system", self.dir])


class BadEngine:
    """A unix socket that accepts and then never answers, answers garbage, or
    sends 10 MB."""

    def __init__(self, folder, mode):
        self.path = os.path.join(folder, f"{mode}.sock")
        self.mode = mode
        self.server = socket.socket(socket.AF_UNIX)
        self.server.bind(self.path)
        self.server.listen(8)
        self.clients = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            self.clients.append(client)
            try:
                client.recv(4096)
                if self.mode == "garbage":
                    client.sendall(b"\x00\xffnot http\r\n\r\n{]")
                elif self.mode == "huge":
                    client.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n["
                                   + b" " * (10 * 1024 * 1024 - 2) + b"]")
            except OSError:
                pass  # the client gave up, as it should

    def close(self):
        self.server.close()
        for client in self.clients:
            client.close()


def entries(done):
    assert done.returncode == 0, (done.returncode, done.out, done.stderr)
    return json.loads(done.out)["entries"]


class DockerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.engine = Dockerd()
        try:
            cls.engine.start()
            cls.engine.build_image()
        except BaseException:
            cls.engine.stop()
            raise
        cls.scratch = Scratch()
        os.chmod(cls.scratch.path, 0o755)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.close()
        cls.engine.stop()

    def env(self, **extra):
        return self.scratch.env(**{"DOCKER_HOST": self.engine.host, **extra})

    def run_container(self, name, port, *extra):
        self.engine.docker("run", "-d", "--init", "--name", name, "-p", f"127.0.0.1:{port}:8080",
                           *extra, IMAGE)
        self.addCleanup(self.engine.docker, "rm", "-f", name, check=False)
        self.wait_listening(port)

    def wait_listening(self, port):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    return
            time.sleep(0.1)
        raise AssertionError(f"nothing listens on {port}")

    def on_port(self, docs, port):
        found = [e for e in docs if e["port"] == port]
        self.assertEqual(len(found), 1, docs)
        return found[0]

    def test_compose_project_from_a_repository_on_a_branch_with_a_slash(self):
        repo = self.scratch.repo("boxshop", "feature/cart-v2")
        port = free_port()
        with open(os.path.join(repo, "docker-compose.yml"), "w") as f:
            f.write(f"version: '2.4'\nservices:\n  web:\n    image: {IMAGE}\n    init: true\n"
                    f"    ports:\n      - '127.0.0.1:{port}:8080'\n")
        compose = ["docker-compose", "-H", self.engine.host, "-p", "boxshop"]
        done = subprocess.run(compose + ["up", "-d"], cwd=repo, capture_output=True, text=True,
                              env=self.env())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.addCleanup(subprocess.run, compose + ["down", "-t", "1"], cwd=repo,
                        capture_output=True)
        self.wait_listening(port)
        started = self.engine.docker("inspect", "-f", "{{.State.StartedAt}}",
                                     "boxshop_web_1").stdout.strip()
        for source in cli_support.SOURCES:
            with self.subTest(source=source):
                entry = self.on_port(entries(run(["list", "--json", "--source", source],
                                                 self.env())), port)
                self.assertEqual(entry["projectName"], "boxshop")
                self.assertEqual(entry["branch"], "feature/cart-v2")
                self.assertEqual(entry["container"], "web")
                self.assertTrue(entry["containerId"])
                self.assertEqual(entry["startTime"][:19], started[:19])
                self.assertTrue(0 <= entry["uptime"] < 120, entry)
                pid = self.engine.docker("inspect", "-f", "{{.State.Pid}}",
                                         "boxshop_web_1").stdout.strip()
                self.assertEqual(entry["pid"], int(pid))
                # The forwarder is left out, with the reason.
                doc = json.loads(run(["list", "--all", "--json", "--source", source],
                                     self.env()).out)
                held = [s for s in doc["skipped"] if s["port"] == port]
                self.assertTrue(held, doc["skipped"])
                self.assertTrue(all(s["reason"] == "forwards a container's port" for s in held))
                # The table has the container's column.
                table = run(["list", "--source", source, str(port)], self.env())
                self.assertEqual(table.returncode, 0, table.stderr)
                self.assertEqual(cli_support.rows(table.out),
                                 [[str(port), "boxshop", "-", "feature/cart-v2", "<1m", pid,
                                   f"http://localhost:{port}", "web"]])

    def test_a_plain_run_without_labels(self):
        port = free_port()
        self.run_container("plainbox", port)
        entry = self.on_port(entries(run(["list", "--json"], self.env())), port)
        self.assertEqual(entry["projectName"], "plainbox")
        self.assertEqual(entry["container"], "plainbox")
        self.assertEqual(entry["branch"], "")

    def test_a_bind_mount_in_a_repository_gives_the_branch(self):
        repo = self.scratch.repo("mounted", "topic/mount")
        port = free_port()
        self.run_container("mountbox", port, "-v", f"{repo}:/www")
        entry = self.on_port(entries(run(["list", "--json"], self.env())), port)
        self.assertEqual(entry["projectName"], "mountbox")
        self.assertEqual(entry["branch"], "topic/mount")

    def test_a_docker_group_user_sees_what_root_sees(self):
        port = free_port()
        self.run_container("groupbox", port)
        user = f"bl-dock-{os.getpid()}"
        made = add_user(["-M", "-N", "-G", "docker", "-s", "/usr/sbin/nologin", user])
        self.assertEqual(made.returncode, 0, made.stderr)
        self.addCleanup(delete_user, user)
        home = os.path.join(self.scratch.path, "dockeruser")
        os.makedirs(home)
        shutil.chown(home, user)
        env = self.env(HOME=home)
        for source in cli_support.SOURCES:
            with self.subTest(source=source):
                # docker-proxy is root's: this user's scan cannot read its owner.
                as_user = subprocess.run(
                    ["setpriv", f"--reuid={user}", "--regid=nogroup", "--init-groups", "--",
                     cli_support.app(), "list", "--json", "--source", source],
                    capture_output=True, env=env, timeout=60)
                self.assertEqual(as_user.returncode, 0, as_user.stderr)
                theirs = self.on_port(json.loads(as_user.stdout)["entries"], port)
                ours = self.on_port(entries(run(["list", "--json", "--source", source],
                                                self.env())), port)
                for key in ("projectName", "branch", "container", "containerId", "startTime",
                            "pid", "id"):
                    self.assertEqual(theirs[key], ours[key], key)

    def test_kill_stops_the_container_and_the_engine_keeps_running(self):
        port = free_port()
        self.run_container("killbox", port)
        other = free_port()
        self.run_container("bystander", other)
        done = run(["kill", str(port)], self.env())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("stopped killbox (container killbox", done.stdout)
        self.assertFalse(self.engine.running("killbox"))
        self.assertTrue(self.engine.running("bystander"))
        self.assertIsNone(self.engine.proc.poll())
        self.assertEqual(self.engine.docker("version", check=False).returncode, 0)

    def test_the_checked_stop_of_the_store_and_a_restart_since_the_scan(self):
        first = free_port()
        second = free_port()
        while second == first:
            second = free_port()
        env = dict(os.environ, BERTHLINE_TEST_DOCKER_HOST=self.engine.host,
                   BERTHLINE_TEST_IMAGE=IMAGE, BERTHLINE_TEST_PORT=str(first),
                   BERTHLINE_TEST_PORT2=str(second),
                   HOME=self.scratch.home)
        done = subprocess.run([PROGRAMS["engine_runs"]], capture_output=True, text=True,
                              env=env, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_an_engine_process_is_never_signalled(self):
        port = free_port()
        self.run_container("proxied", port)
        # With no API to ask, the forwarder's row stays, and is never signalled.
        env = self.scratch.env(DOCKER_HOST="unix:///nonexistent/docker.sock")
        doc = entries(run(["list", "--json"], env))
        done = run(["kill", str(port)], env)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertTrue(self.engine.running("proxied"))
        with socket.socket() as s:
            self.assertEqual(s.connect_ex(("127.0.0.1", port)), 0, doc)

    def test_bad_or_missing_engines_leave_the_rest_of_the_list(self):
        repo = self.scratch.repo("plainapp", "main")
        proc, port = self.scratch.server(repo)
        for mode in ("silent", "garbage", "huge", "missing"):
            with self.subTest(mode=mode):
                folder = tempfile.mkdtemp(dir=self.scratch.path)
                bad = None if mode == "missing" else BadEngine(folder, mode)
                path = bad.path if bad else os.path.join(folder, "none.sock")
                try:
                    for source in cli_support.SOURCES:
                        found = entries(run(["list", "--json", "--source", source],
                                            self.scratch.env(DOCKER_HOST="unix://" + path)))
                        entry = self.on_port(found, port)
                        self.assertEqual((entry["projectName"], entry["pid"]),
                                         ("plainapp", proc.pid))
                finally:
                    if bad:
                        bad.close()


class PodmanTest(unittest.TestCase):
    """Rootless Podman as a user the test makes, its API served by
    `podman system service` on the user's runtime folder."""

    @classmethod
    def setUpClass(cls):
        for tool in ("/usr/bin/podman", "/usr/bin/runc", "/usr/bin/newuidmap", "/bin/busybox"):
            if not os.access(tool, os.X_OK):
                raise AssertionError(f"cannot start Podman: {tool} is missing "
                                     "(scripts/setup.sh installs podman, runc and uidmap)")
        cls.user = f"bl-pod-{os.getpid()}"
        made = add_user(["-m", "-s", "/bin/sh", cls.user])
        if made.returncode != 0:
            raise AssertionError(f"cannot make a user for Podman: {made.stderr}")
        cls.user_made = True
        info = subprocess.run(["getent", "passwd", cls.user], capture_output=True, text=True)
        fields = info.stdout.strip().split(":")
        cls.uid, cls.gid, cls.home = int(fields[2]), int(fields[3]), fields[5]
        cls.service = None
        cls.tun_mode = None
        try:
            conf = os.path.join(cls.home, ".config", "containers")
            os.makedirs(conf)
            with open(os.path.join(conf, "containers.conf"), "w") as f:
                f.write('[engine]\nruntime="runc"\ncgroup_manager="cgroupfs"\n'
                        'events_logger="file"\n')
            subprocess.run(["chown", "-R", f"{cls.uid}:{cls.gid}",
                            os.path.join(cls.home, ".config")], check=True)
            cls.runtime = tempfile.mkdtemp(prefix="berthline-podman-run-")
            os.makedirs(os.path.join(cls.runtime, "podman"))
            for path in (cls.runtime, os.path.join(cls.runtime, "podman")):
                os.chown(path, cls.uid, cls.gid)
            os.chmod(cls.runtime, 0o700)
            cls.tun_mode = os.stat("/dev/net/tun").st_mode & 0o777
            os.chmod("/dev/net/tun", 0o666)
            cls.socket = os.path.join(cls.runtime, "podman", "podman.sock")
            image = tempfile.mkdtemp(prefix="berthline-podman-image-")
            os.chmod(image, 0o755)
            os.makedirs(os.path.join(image, "root", "bin"))
            shutil.copy("/bin/busybox", os.path.join(image, "root", "bin", "busybox"))
            tarball = os.path.join(image, "image.tar")
            subprocess.run(["tar", "-C", os.path.join(image, "root"), "-cf", tarball, "."],
                           check=True)
            os.chmod(tarball, 0o644)
            cls.podman("import", "-c", 'CMD ["/bin/busybox","httpd","-f","-p","8080"]', tarball,
                       IMAGE)
            shutil.rmtree(image)
            cls.service = subprocess.Popen(
                cls.as_user(["podman", "system", "service", "--time=0", "unix://" + cls.socket]),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                cwd="/")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not os.path.exists(cls.socket):
                if cls.service.poll() is not None:
                    raise AssertionError("podman system service exited at once")
                time.sleep(0.1)
            if not os.path.exists(cls.socket):
                raise AssertionError(f"Podman's API did not come up at {cls.socket}")
            cls.scratch = Scratch()
            os.chmod(cls.scratch.path, 0o755)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def as_user(cls, argv):
        return ["setpriv", f"--reuid={cls.uid}", f"--regid={cls.gid}", "--init-groups", "env",
                f"HOME={cls.home}", f"USER={cls.user}", f"XDG_RUNTIME_DIR={cls.runtime}",
                # A bus that does not exist: else podman leaves a session bus running.
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"] + argv

    @classmethod
    def podman(cls, *args, check=True):
        done = subprocess.run(cls.as_user(["podman"] + list(args)), capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, cwd="/", timeout=120)
        if check and done.returncode != 0:
            raise AssertionError(f"podman {' '.join(args)}: {done.stderr}")
        return done

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "scratch", None):
            cls.scratch.close()
        if getattr(cls, "service", None):
            cls.podman("rm", "-a", "-f", "-t", "0", check=False)
            if cls.service.poll() is None:
                cls.service.terminate()
                cls.service.wait(timeout=30)
        # The pause process that keeps the user's namespaces, by its pid.
        pause = os.path.join(getattr(cls, "runtime", "/nonexistent"), "libpod", "tmp",
                             "pause.pid")
        if os.path.exists(pause):
            with open(pause) as f:
                text = f.read().strip()
            if text.isdigit() and int(text) > 1:
                try:
                    os.kill(int(text), signal.SIGTERM)
                except ProcessLookupError:
                    pass
        time.sleep(0.5)
        reap_orphans()
        if cls.tun_mode is not None:
            os.chmod("/dev/net/tun", cls.tun_mode)
        runtime = getattr(cls, "runtime", "")
        if os.path.basename(runtime).startswith("berthline-podman-run-"):
            subprocess.run(["rm", "-rf", "--one-file-system", runtime])
        if getattr(cls, "user_made", False):
            delete_user(cls.user, "-r")

    def test_a_container_of_rootless_podman_as_its_user(self):
        port = free_port()
        self.podman("run", "-d", "--init", "--name", "podbox", "-p", f"127.0.0.1:{port}:8080",
                    IMAGE)
        listed = subprocess.run(self.as_user(["env", f"DOCKER_HOST=unix://{self.socket}",
                                              cli_support.app(), "list", "--json"]),
                                capture_output=True, timeout=60, cwd="/")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        found = [e for e in json.loads(listed.stdout)["entries"] if e["port"] == port]
        self.assertEqual(len(found), 1, listed.stdout)
        self.assertEqual(found[0]["projectName"], "podbox")
        self.assertEqual(found[0]["container"], "podbox")
        self.assertTrue(found[0]["startTime"])
        # Kill stops it through Podman's API; rootlessport is never signalled.
        killed = subprocess.run(self.as_user(["env", f"DOCKER_HOST=unix://{self.socket}",
                                              cli_support.app(), "kill", str(port)]),
                                capture_output=True, text=True, timeout=60, cwd="/")
        self.assertEqual(killed.returncode, 0, killed.stdout + killed.stderr)
        state = self.podman("inspect", "-f", "{{.State.Running}}", "podbox").stdout.strip()
        self.assertEqual(state, "false")
        self.assertIsNone(self.service.poll())

    def test_a_compose_project_made_through_podmans_api(self):
        repo = self.scratch.repo("podshop", "feature/pod-api")
        port = free_port()
        with open(os.path.join(repo, "docker-compose.yml"), "w") as f:
            f.write(f"version: '2.4'\nservices:\n  api:\n    image: {IMAGE}\n    init: true\n"
                    f"    ports:\n      - '127.0.0.1:{port}:8080'\n")
        subprocess.run(["chown", "-R", f"{self.uid}:{self.gid}", repo], check=True)
        compose = self.as_user(["docker-compose", "-H", "unix://" + self.socket, "-p",
                                "podshop"])
        up = subprocess.run(compose + ["up", "-d"], cwd=repo, capture_output=True, text=True,
                            timeout=120)
        self.assertEqual(up.returncode, 0, up.stderr)
        self.addCleanup(subprocess.run, compose + ["down", "-t", "0"], cwd=repo,
                        capture_output=True)
        listed = subprocess.run(self.as_user(["env", f"DOCKER_HOST=unix://{self.socket}",
                                              cli_support.app(), "list", "--json"]),
                                capture_output=True, timeout=60, cwd="/")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        found = [e for e in json.loads(listed.stdout)["entries"] if e["port"] == port]
        self.assertEqual(len(found), 1, listed.stdout)
        self.assertEqual((found[0]["projectName"], found[0]["container"], found[0]["branch"]),
                         ("podshop", "api", "feature/pod-api"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--listener", required=True)
    parser.add_argument("--engine-runs", required=True)
    args, rest = parser.parse_known_args()
    PROGRAMS["engine_runs"] = os.path.abspath(args.engine_runs)
    cli_support.PROGRAMS["app"] = os.path.abspath(args.app)
    cli_support.PROGRAMS["listener"] = os.path.abspath(args.listener)
    if os.geteuid() != 0:
        print("engine tests start dockerd and make users: they need root", file=sys.stderr)
        return 77
    # The engines' children that outlive their parents come to us, to reap.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    return run_tests([sys.argv[0]] + rest)


if __name__ == "__main__":
    sys.exit(main())
