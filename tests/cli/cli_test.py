#!/usr/bin/env python3
"""The command line as a user meets it: the real program, started as a whole
process with no display, against real servers in real git repositories in a
temporary folder.

    cli_test.py --app PATH --listener PATH [unittest names...]

Other tests on this machine, and the user's own servers, may listen at the
same time (CTest runs these tests in a network namespace of their own, but
they hold outside one too): every check is about the ports and processes
started here, and the program's output is read as bytes, of which only this
test's own lines are decoded.
"""

import argparse
import datetime
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_support import (PROGRAMS, SOURCES, CliCase, alive, app, free_port,  # noqa: E402
                         header, line_for, list_json, plain, row_for, rows, run, run_on_pty, stop)
from fifo_trap import FifoTrap  # noqa: E402  (on the path cli_support set)
from unittest_status import run_tests  # noqa: E402

class ListTest(CliCase):
    def setUp(self):
        super().setUp()
        self.shop = self.scratch.repo("shop")
        self.api = self.scratch.repo("api", branch="feature/login")
        self.shop_proc, self.shop_port = self.scratch.server(self.shop)
        self.api_proc, self.api_port = self.scratch.server(os.path.join(self.api))

    def test_lists_the_servers_in_columns_with_both_sources(self):
        for source in SOURCES:
            with self.subTest(source=source):
                doc = list_json(run(["list", "--json", "--source", source],
                                    self.scratch.env()).out)
                framework = {(e["port"], e["pid"]): e["framework"] or "-"
                             for e in doc["entries"]}
                done = run(["list", "--source", source], self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "")
                self.assertNotIn(b"PORT", done.out)  # no header into a pipe
                self.assertNotIn(b"\x1b", done.out)
                for proc, port, project, branch in (
                        (self.shop_proc, self.shop_port, "shop", "main"),
                        (self.api_proc, self.api_port, "api", "feature/login")):
                    self.assertEqual(row_for(done.out, port, proc.pid),
                                     [str(port), project, framework[(port, proc.pid)], branch,
                                      "<1m", str(proc.pid), f"http://localhost:{port}"])
                # Aligned: each row's address starts in the same column.
                starts = {line_for(done.out, port, proc.pid).index(b"http://")
                          for proc, port in ((self.shop_proc, self.shop_port),
                                             (self.api_proc, self.api_port))}
                self.assertEqual(len(starts), 1, done.out)

    def test_json_has_every_field_and_the_diagnostics(self):
        for source in SOURCES:
            with self.subTest(source=source):
                before = datetime.datetime.now(datetime.timezone.utc)
                done = run(["list", "--json", "--source", source], self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                doc = list_json(done.out)
                self.assertEqual(set(doc), {"entries", "skipped", "diagnostics", "error"})
                self.assertIsNone(doc["skipped"])
                self.assertIsNone(doc["error"])
                self.assertEqual(doc["diagnostics"]["dataSource"], source)
                self.assertEqual(doc["diagnostics"]["portsFound"], len(doc["entries"]))
                stamp = datetime.datetime.fromisoformat(doc["diagnostics"]["timestamp"])
                self.assertLess(abs((stamp - before).total_seconds()), 30)
                mine = [e for e in doc["entries"]
                        if (e["port"], e["pid"]) == (self.api_port, self.api_proc.pid)]
                self.assertEqual(len(mine), 1, doc["entries"])
                entry = mine[0]
                self.assertEqual(set(entry), {"id", "port", "pid", "projectName", "branch",
                                              "startTime", "uptime", "url", "framework",
                                              "container", "containerId"})
                self.assertIsNone(entry["container"])
                self.assertIsNone(entry["containerId"])
                self.assertEqual(entry["id"], f"{self.api_port}-{self.api_proc.pid}")
                self.assertEqual(entry["pid"], self.api_proc.pid)
                self.assertEqual(entry["projectName"], "api")
                self.assertEqual(entry["branch"], "feature/login")
                self.assertEqual(entry["url"], f"http://localhost:{self.api_port}")
                self.assertTrue(entry["startTime"].endswith("Z"), entry["startTime"])
                started = datetime.datetime.fromisoformat(entry["startTime"])
                self.assertLess(abs((before - started).total_seconds()), 60)
                self.assertIsInstance(entry["uptime"], int)
                self.assertTrue(0 <= entry["uptime"] < 60, entry["uptime"])

    def test_all_adds_what_the_panel_leaves_out_with_the_reason(self):
        plain_proc, plain_port = self.scratch.listener(self.scratch.folder("plain"))
        env = self.scratch.env()
        for source in SOURCES:
            with self.subTest(source=source):
                done = run(["list", "--source", source], env)
                self.assertIsNone(row_for(done.out, plain_port, plain_proc.pid))
                done = run(["list", "--all", "--source", source], env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(row_for(done.out, plain_port, plain_proc.pid),
                                 [str(plain_port), "plain", "-", "-", "<1m", str(plain_proc.pid),
                                  f"http://localhost:{plain_port}", "not in a project"])
                # A listed server has no note.
                self.assertEqual(len(row_for(done.out, self.shop_port, self.shop_proc.pid)), 7)

                doc = list_json(run(["list", "--all", "--json", "--source", source], env).out)
                left = [s for s in doc["skipped"] if s["port"] == plain_port]
                self.assertEqual(len(left), 1)
                self.assertEqual(left[0]["reason"], "not in a project")
                self.assertEqual(left[0]["pid"], plain_proc.pid)
                self.assertTrue(left[0]["processName"].startswith("berthline"))
                listed = [(e["port"], e["pid"]) for e in doc["entries"]]
                self.assertNotIn((plain_port, plain_proc.pid), listed)
                self.assertIn((self.shop_port, self.shop_proc.pid), listed)

    def test_all_names_ports_outside_the_range(self):
        high_proc, high_port = self.scratch.server(self.shop, accept=lambda p: p > 49151)
        for source in SOURCES:
            with self.subTest(source=source):
                done = run(["list", "--source", source], self.scratch.env())
                self.assertIsNone(row_for(done.out, high_port, high_proc.pid))
                done = run(["list", "--all", "--source", source], self.scratch.env())
                self.assertEqual(row_for(done.out, high_port, high_proc.pid),
                                 [str(high_port), "shop", "-", "main", "<1m", str(high_proc.pid),
                                  f"http://localhost:{high_port}", "port outside 1024-49151"])

    def test_the_setting_picks_the_source_unless_one_is_asked_for(self):
        for setting in SOURCES:
            self.scratch.settings(f"[General]\nscanSource={setting}\n")
            doc = list_json(run(["list", "--json"], self.scratch.env()).out)
            self.assertEqual(doc["diagnostics"]["dataSource"], setting)
            other = "lsof" if setting == "native" else "native"
            doc = list_json(run(["list", "--json", "--source", other], self.scratch.env()).out)
            self.assertEqual(doc["diagnostics"]["dataSource"], other)

    def test_a_settings_file_that_is_no_file_means_the_defaults(self):
        # A FIFO (or a link to one) would block a blocking open for good, and
        # a folder is no settings file: the listing goes ahead with the
        # defaults (the native source), as promptly as ever.
        folder = os.path.join(self.scratch.home, ".config", "Berthline")
        conf = os.path.join(folder, "Berthline.conf")
        aside = os.path.join(self.scratch.path, "aside")
        bait = "[General]\nscanSource=lsof\n"
        for kind in ("FIFO", "link to a FIFO", "folder"):
            with self.subTest(kind=kind):
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                if os.path.lexists(aside):
                    os.remove(aside)
                trap = None
                if kind == "FIFO":
                    trap = FifoTrap(conf, bait)
                elif kind == "link to a FIFO":
                    trap = FifoTrap(aside, bait)
                    os.symlink(aside, conf)
                else:
                    os.mkdir(conf)
                try:
                    done = run(["list", "--json"], self.scratch.env())
                finally:
                    if trap:
                        trap.close()
                self.assertFalse(trap and trap.sprung, "the FIFO was opened for reading")
                self.assertEqual(done.returncode, 0, done.stderr)
                doc = list_json(done.out)
                self.assertEqual(doc["diagnostics"]["dataSource"], "native")
                self.assertIn(self.shop_port, [e["port"] for e in doc["entries"]])
                # Said once (on standard error when there is no journal).
                self.assertLessEqual(done.stderr.count("using the default settings"), 1)

    def test_terminal_gets_a_header_and_colour_unless_no_color(self):
        status, out, err = run_on_pty(["list", "--source", "native"], self.scratch.env())
        self.assertEqual(status, 0, err)
        self.assertIn(b"\x1b[", out)
        uncoloured = plain(out)
        self.assertEqual(header(uncoloured), ["PORT", "PROJECT", "FRAMEWORK", "BRANCH", "UPTIME",
                                              "PID", "ADDRESS"])
        shop = row_for(uncoloured, self.shop_port, self.shop_proc.pid)
        self.assertEqual(shop[:2], [str(self.shop_port), "shop"])
        self.assertEqual(shop[3], "main")
        for env in (self.scratch.env(NO_COLOR="1"), self.scratch.env(TERM="dumb")):
            status, out, _ = run_on_pty(["list", "--source", "native"], env)
            self.assertEqual(status, 0)
            self.assertNotIn(b"\x1b", out)
            self.assertEqual(header(out)[0], "PORT")
        # An empty NO_COLOR does not count as set.
        _, out, _ = run_on_pty(["list", "--source", "native"], self.scratch.env(NO_COLOR=""))
        self.assertIn(b"\x1b[", out)

    def test_needs_no_display(self):
        # No display at all, and one that does not exist: a GUI application
        # object would fail to start on the second.
        for extra in ({}, {"DISPLAY": ":9999", "QT_QPA_PLATFORM": "xcb"},
                      {"WAYLAND_DISPLAY": "nowhere-0", "QT_QPA_PLATFORM": "wayland"}):
            with self.subTest(env=extra):
                done = run(["list", "--source", "native"], self.scratch.env(**extra))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIsNotNone(row_for(done.out, self.shop_port, self.shop_proc.pid))
                self.assertEqual(done.stderr, "")

    def test_never_touches_a_running_berthline(self):
        # A running Berthline owns a lock and a socket in the runtime folder;
        # a command neither takes the lock nor knocks on the socket.
        run_dir = self.scratch.folder("run")
        os.chmod(run_dir, 0o700)
        path = os.path.join(run_dir, "app.berthline.Berthline.socket")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as instance:
            instance.bind(path)
            instance.listen(4)
            instance.setblocking(False)
            env = self.scratch.env(XDG_RUNTIME_DIR=run_dir)
            for args in (["list"], ["list", "--json", "--all"], ["kill", str(free_port())],
                         ["open", str(free_port())], ["--version"]):
                run(args, env)
            with self.assertRaises(BlockingIOError):
                instance.accept()
        self.assertEqual(os.listdir(run_dir), ["app.berthline.Berthline.socket"])


class ExitStatusTest(CliCase):
    def test_usage_errors_exit_2_with_a_hint(self):
        for args, hint in ((["lst"], "Try 'berthline --help'."),
                           (["list", "--source", "netstat"], "Try 'berthline help list'."),
                           (["kill"], "Try 'berthline help kill'."),
                           (["kill", "example.com:80"], "Try 'berthline help kill'."),
                           (["open", "1", "2"], "Try 'berthline help open'.")):
            with self.subTest(args=args):
                done = run(args, self.scratch.env())
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith("berthline: "), done.stderr)
                self.assertTrue(done.stderr.endswith(hint + "\n"), done.stderr)

    def test_help_and_version(self):
        for args, start in ((["--help"], "Usage: berthline [COMMAND]"),
                            (["help"], "Usage: berthline [COMMAND]"),
                            (["help", "kill"], "Usage: berthline kill"),
                            (["list", "--help"], "Usage: berthline list"),
                            (["open", "-h"], "Usage: berthline open"),
                            (["--version"], "Berthline ")):
            with self.subTest(args=args):
                done = run(args, self.scratch.env())
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith(start), done.stdout)

    def test_commands_load_no_gui_library(self):
        # What the dynamic loader maps for each command: QtCore, never the
        # GUI, Widgets, QML or Quick libraries the tray app needs.
        gui = re.compile(r"libQt6(Gui|Widgets|Qml|Quick|DBus|XcbQpa)\.so")
        for args in (["list", "--source", "native"], ["help"], ["--version"],
                     ["kill", str(free_port())]):
            with self.subTest(args=args):
                done = run(args, self.scratch.env(LD_DEBUG="files"))
                loaded = re.findall(r"file=(\S+) \[0\];  needed by", done.stderr)
                self.assertTrue(any("libQt6Core.so" in name for name in loaded), done.stderr)
                self.assertEqual([name for name in loaded if gui.search(name)], [])

    def test_a_program_without_its_tray_module_still_answers_commands(self):
        # Copied alone: the commands work; the tray app says what is missing.
        folder = self.scratch.folder("alone")
        lone = os.path.join(folder, "berthline")
        shutil.copy2(app(), lone)
        env = self.scratch.env()
        done = subprocess.run([lone, "--version"], capture_output=True, text=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("Berthline "))
        done = subprocess.run([lone, "list", "--json"], capture_output=True, env=env)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        self.assertIn("entries", list_json(done.stdout))
        done = subprocess.run([lone], capture_output=True, text=True, env=env, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr, "berthline: cannot load the tray app: no berthline-tray.so "
                                      f"beside {os.path.realpath(lone)}\n")

    def test_a_first_argument_that_is_no_command_is_a_usage_error_without_the_gui(self):
        # No display: the tray app would abort trying to reach one. Each is
        # answered with the usage error naming it, and neither the tray module
        # nor a GUI library is loaded.
        gui = re.compile(r"(berthline-tray\.so|libQt6(Gui|Widgets|Qml|Quick|XcbQpa)\.so)")
        for args, named in ((["--list"], "'--list'"), (["-V"], "'-V'"), (["-j"], "'-j'"),
                            (["-platform", "xcb"], "'-platform'"),
                            (["--version", "list"], "'list'"), (["nonsense"], "'nonsense'")):
            with self.subTest(args=args):
                done = run(args, self.scratch.env(LD_DEBUG="files"), timeout=30)
                # Without the loader's own lines (a pid and a colon, indented).
                ours = [line for line in done.stderr.splitlines()
                        if line and not re.match(r"\s+\d+:", line)]
                self.assertEqual(done.returncode, 2, ours)
                self.assertEqual(done.stdout, "")
                self.assertEqual(len(ours), 2, ours)
                self.assertIn(named, ours[0])
                self.assertEqual(ours[1], "Try 'berthline --help'.")
                loaded = re.findall(r"file=(\S+) \[0\];", done.stderr)
                self.assertTrue(any("libQt6Core.so" in name for name in loaded), ours)
                self.assertEqual([name for name in loaded if gui.search(name)], [])

    def test_documented_options_agree_with_the_man_page(self):
        # Every option a command's help names is in the man page too.
        page_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                                 "app", "resources", "berthline.1.in")
        with open(page_path) as f:
            page = f.read().replace("\\-", "-")
        for command in ("list", "kill", "open", "hide", "unhide", "hidden"):
            with self.subTest(command=command):
                text = run(["help", command], self.scratch.env()).stdout
                options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", text))
                self.assertTrue(options)
                for option in options:
                    found = re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", page)
                    self.assertTrue(found, f"{option} is not in the man page")

    def _isolated(self, argv):
        """argv with no server visible: in a network namespace of its own."""
        for prefix in (["unshare", "--net"], ["unshare", "--user", "--map-root-user", "--net"]):
            probe = subprocess.run(prefix + ["true"], stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                return prefix + argv
        self.skipTest("cannot make a network namespace here (unshare --net)")

    def test_nothing_listed_exits_1(self):
        argv = self._isolated([app(), "list", "--source", "native"])
        done = subprocess.run(argv, capture_output=True, text=True, env=self.scratch.env())
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, "")
        argv = self._isolated([app(), "list", "--json", "--source", "native"])
        done = subprocess.run(argv, capture_output=True, text=True, env=self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(json.loads(done.stdout)["entries"], [])

    def test_failed_scan_exits_3_with_the_error_text(self):
        if os.geteuid() != 0:
            self.skipTest("replacing lsof in a private mount namespace needs root")
        fake = os.path.join(self.scratch.path, "lsof")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\necho 'lsof: broken' >&2\nexit 7\n")
        os.chmod(fake, 0o755)
        targets = [p for p in ("/usr/sbin/lsof", "/usr/bin/lsof") if os.path.exists(p)]
        mount_then_run = (
            "import os, subprocess, sys\n"
            "n = int(sys.argv[1])\n"
            "for target in sys.argv[2:2 + n]:\n"
            "    subprocess.run(['mount', '--bind', sys.argv[-1], target], check=True)\n"
            "os.execv(sys.argv[2 + n], sys.argv[2 + n:-1])\n")
        for extra in ([], ["--json"]):
            argv = (["unshare", "--mount", "--propagation", "private", "/usr/bin/python3", "-c",
                     mount_then_run, str(len(targets))] + targets +
                    [app(), "list", "--source", "lsof"] + extra + [fake])
            done = subprocess.run(argv, capture_output=True, text=True, env=self.scratch.env())
            self.assertEqual(done.returncode, 3, done.stderr)
            self.assertRegex(done.stderr, r"^berthline: Port scan failed: .*lsof exited with 7\n$")
            if extra:
                doc = json.loads(done.stdout)
                self.assertTrue(doc["error"].startswith("Port scan failed: "))
                self.assertIsNone(doc["diagnostics"])


class KillTest(CliCase):
    def setUp(self):
        super().setUp()
        self.shop = self.scratch.repo("shop")
        # In the same project but listening nowhere: must outlive every kill.
        self.bystander = subprocess.Popen(["/usr/bin/python3", "-c", "import time; time.sleep(60)"],
                                          cwd=self.shop)
        self.addCleanup(stop, self.bystander)

    def assertStopped(self, proc):
        proc.wait(timeout=10)

    def test_kills_one_port_and_then_two(self):
        for source in SOURCES:
            with self.subTest(source=source):
                proc, port = self.scratch.server(self.shop)
                done = run(["kill", str(port), "--source", source], self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, f"port {port}: stopped shop (pid {proc.pid})\n")
                self.assertStopped(proc)
                self.assertEqual(proc.returncode, -signal.SIGTERM)

                first, first_port = self.scratch.server(self.shop)
                second, second_port = self.scratch.server(self.scratch.repo(f"api-{source}"))
                done = run(["kill", str(first_port), str(second_port), "--source", source],
                           self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(sorted(done.stdout.splitlines()), sorted([
                    f"port {first_port}: stopped shop (pid {first.pid})",
                    f"port {second_port}: stopped api-{source} (pid {second.pid})"]))
                self.assertStopped(first)
                self.assertStopped(second)
        self.assertTrue(alive(self.bystander))

    def test_a_port_with_nothing_is_an_error_for_that_port(self):
        proc, port = self.scratch.server(self.shop)
        empty = free_port()
        done = run(["kill", str(empty), str(port)], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"berthline: port {empty}: no listed server\n")
        self.assertEqual(done.stdout, f"port {port}: stopped shop (pid {proc.pid})\n")
        self.assertStopped(proc)

        done = run(["kill", str(empty)], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")

    def test_a_process_the_panel_leaves_out_is_not_signalled(self):
        plain, port = self.scratch.listener(self.scratch.folder("plain"))
        done = run(["kill", str(port), "--force", "--timeout", "0"], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, rf"^berthline: port {port}: no listed server \(berthline"
                                      rf"\S*, pid {plain.pid}, is not in a project; not "
                                      rf"signalled\)\n$")
        time.sleep(0.2)
        self.assertTrue(alive(plain))

    def test_a_server_that_ignores_sigterm_needs_force(self):
        for source in SOURCES:
            with self.subTest(source=source):
                proc, port = self.scratch.server(self.shop, ignore_term=True)
                time.sleep(0.3)  # let it set its handler before anyone signals it
                done = run(["kill", str(port), "--timeout", "0.5", "--source", source],
                           self.scratch.env())
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr,
                                 f"berthline: port {port}: shop (pid {proc.pid}) still listening"
                                 f" after 0.5 s; --force sends SIGKILL\n")
                self.assertTrue(alive(proc))

                done = run(["kill", str(port), "--force", "--timeout", "0.5", "--source", source],
                           self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout,
                                 f"port {port}: killed shop (pid {proc.pid}) with SIGKILL\n")
                self.assertStopped(proc)
                self.assertEqual(proc.returncode, -signal.SIGKILL)
        self.assertTrue(alive(self.bystander))

from cli_support import make_repository  # noqa: E402

# A loopback server on the port it is given, that stops by itself.
PORT_SERVER = r"""
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
print(s.getsockname()[1], flush=True)
time.sleep(60)
"""


def unique(name):
    """A project name no other test on this machine uses at the same time."""
    return f"{name}-{os.urandom(4).hex()}"


class TargetTest(CliCase):
    """Ports in their written forms, ranges and project names, for list and kill."""

    def setUp(self):
        super().setUp()
        self.store = unique("storefront")
        self.billing = unique("billing")
        self.store_repo = self.scratch.repo(self.store)
        self.billing_repo = self.scratch.repo(self.billing)

    def adjacent_servers(self, cwds):
        """One server per folder in cwds, on consecutive ports; [(process, port)]."""
        for _ in range(40):
            base = 20000 + int.from_bytes(os.urandom(2), "big") % 20000
            started = []
            for offset, cwd in enumerate(cwds):
                proc = subprocess.Popen(["/usr/bin/python3", "-c", PORT_SERVER,
                                         str(base + offset)], cwd=cwd, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
                self.scratch.procs.append(proc)
                if proc.stdout.readline().strip() != str(base + offset):
                    break
                started.append((proc, base + offset))
            if len(started) == len(cwds):
                return started
            for proc, _ in started:
                stop(proc)
        self.fail("no run of free ports found")

    def test_list_shows_only_what_its_filters_name(self):
        (a, a_port), (b, b_port) = [self.scratch.server(self.store_repo) for _ in range(2)]
        other, other_port = self.scratch.server(self.billing_repo)
        env = self.scratch.env()
        for source in SOURCES:
            for filters, shown in (([str(a_port)], {a_port}),
                                   ([f":{a_port}"], {a_port}),
                                   ([f"localhost:{a_port}", f"{b_port}/tcp"], {a_port, b_port}),
                                   ([f"[::1]:{other_port}"], {other_port}),
                                   ([self.store], {a_port, b_port}),
                                   ([self.store.upper()], {a_port, b_port}),
                                   ([self.billing, f"127.0.0.1:{a_port}"], {a_port, other_port})):
                for command in ("list", "ls"):
                    with self.subTest(source=source, command=command, filters=filters):
                        done = run([command, "--source", source] + filters, env)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertEqual(done.stderr, "")
                        ports = {int(r[0]) for r in rows(done.out)}
                        self.assertEqual(ports, shown)
                        doc = json.loads(run([command, "-j", "--source", source] + filters,
                                             env).stdout)
                        self.assertEqual({e["port"] for e in doc["entries"]}, shown)
        # The project column of a row found by name is the project's own.
        done = run(["list", self.store], env)
        self.assertEqual(row_for(done.out, a_port, a.pid)[1], self.store)

    def test_list_reports_each_filter_that_names_nothing(self):
        proc, port = self.scratch.server(self.store_repo)
        missing = unique("nowhere")
        empty = free_port()
        done = run(["list", self.store, missing], self.scratch.env())
        self.assertEqual(done.returncode, 0)
        self.assertEqual([int(r[0]) for r in rows(done.out)], [port])
        self.assertEqual(done.stderr, f"berthline: project '{missing}': no listed server\n")
        done = run(["list", missing, str(empty)], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr, f"berthline: project '{missing}': no listed server\n"
                                      f"berthline: port {empty}: no listed server\n")
        # A port left out of the panel is shown with --all (and -a), not without.
        plain, plain_port = self.scratch.listener(self.scratch.folder(unique("plain")))
        done = run(["list", str(plain_port)], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        for flag in ("--all", "-a"):
            done = run(["list", flag, str(plain_port)], self.scratch.env())
            self.assertEqual([r[0] for r in rows(done.out)], [str(plain_port)])
            self.assertEqual(row_for(done.out, plain_port, plain.pid)[-1], "not in a project")

    def test_kill_takes_every_written_form_of_a_port(self):
        for source in SOURCES:
            for form in (":{}", "localhost:{}", "127.0.0.1:{}", "[::1]:{}", "{}/tcp",
                         "http://localhost:{}"):
                with self.subTest(source=source, form=form):
                    proc, port = self.scratch.server(self.store_repo)
                    done = run(["kill", "--source", source, form.format(port)],
                               self.scratch.env())
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stdout,
                                     f"port {port}: stopped {self.store} (pid {proc.pid})\n")
                    proc.wait(timeout=10)
                    self.assertEqual(proc.returncode, -signal.SIGTERM)

    def test_kill_by_project_stops_all_of_it_and_only_it(self):
        bystander = subprocess.Popen(["/usr/bin/python3", "-c", "import time; time.sleep(60)"],
                                     cwd=self.store_repo)
        self.addCleanup(stop, bystander)
        for source, name in (("native", self.store), ("lsof", self.store.upper())):
            with self.subTest(source=source, name=name):
                mine = [self.scratch.server(self.store_repo) for _ in range(2)]
                # In a folder of its own inside the project: still the project.
                nested = os.path.join(self.store_repo, "web")
                os.makedirs(nested, exist_ok=True)
                mine.append(self.scratch.server(nested))
                other, other_port = self.scratch.server(self.billing_repo)
                done = run(["kill", "--source", source, name], self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "")
                self.assertEqual(done.stdout.splitlines(), [
                    f"port {port}: stopped {self.store} (pid {proc.pid})"
                    for proc, port in sorted(mine, key=lambda m: m[1])])
                for proc, _ in mine:
                    proc.wait(timeout=10)
                self.assertTrue(alive(other))
                self.assertTrue(alive(bystander))
                stop(other)

    def test_kill_a_range_stops_every_listed_server_in_it(self):
        (a, a_port), (b, b_port), (c, c_port) = self.adjacent_servers(
            [self.store_repo, self.billing_repo, self.store_repo])
        outside, outside_port = self.scratch.server(self.store_repo)
        done = run(["kill", f"{a_port}-{b_port}"], self.scratch.env())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            f"port {a_port}: stopped {self.store} (pid {a.pid})",
            f"port {b_port}: stopped {self.billing} (pid {b.pid})"])
        a.wait(timeout=10)
        b.wait(timeout=10)
        self.assertTrue(alive(c))
        self.assertTrue(alive(outside))
        # A range with nothing listed in it is an error for that argument only.
        done = run(["kill", f"{a_port}-{b_port}", str(c_port)], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"berthline: ports {a_port}-{b_port}: no listed server\n")
        self.assertEqual(done.stdout, f"port {c_port}: stopped {self.store} (pid {c.pid})\n")
        c.wait(timeout=10)

    def test_dry_run_prints_what_it_would_stop_and_signals_nothing(self):
        mine = sorted([self.scratch.server(self.store_repo) for _ in range(2)], key=lambda m: m[1])
        empty = free_port()
        for flags in (["--dry-run"], ["-n"], ["-fn", "-t0"]):
            with self.subTest(flags=flags):
                done = run(["kill"] + flags + [self.store], self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines(), [
                    f"port {port}: would stop {self.store} (pid {proc.pid})"
                    for proc, port in mine])
                done = run(["kill", "-n", str(empty), str(mine[0][1])], self.scratch.env())
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, f"berthline: port {empty}: no listed server\n")
        time.sleep(0.3)
        for proc, _ in mine:
            self.assertTrue(alive(proc))

    def test_a_name_that_names_nothing_is_an_error_for_it_alone(self):
        proc, port = self.scratch.server(self.store_repo)
        missing = unique("nowhere")
        done = run(["kill", missing, str(port)], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"berthline: project '{missing}': no listed server\n")
        self.assertEqual(done.stdout, f"port {port}: stopped {self.store} (pid {proc.pid})\n")
        proc.wait(timeout=10)

    def test_a_name_that_fits_two_projects_only_by_case_stops_neither(self):
        name = unique("shop")
        upper, lower = self.scratch.repo(name.upper()), self.scratch.repo(name.title())
        first, _ = self.scratch.server(upper)
        second, _ = self.scratch.server(lower)
        done = run(["kill", name], self.scratch.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"berthline: project '{name}': the name fits several "
                                      f"projects ({name.upper()}, {name.title()})\n")
        self.assertEqual(done.stdout, "")
        # The exact name picks its own project only.
        done = run(["kill", name.upper()], self.scratch.env())
        self.assertEqual(done.returncode, 0, done.stderr)
        first.wait(timeout=10)
        self.assertTrue(alive(second))

    def test_signal_options_are_usage_errors_pointing_to_force(self):
        proc, port = self.scratch.server(self.store_repo)
        for flag in ("-9", "-KILL", "-SIGKILL", "-15"):
            with self.subTest(flag=flag):
                done = run(["kill", flag, str(port)], self.scratch.env())
                self.assertEqual(done.returncode, 2)
                self.assertIn(f"unknown option '{flag}' for kill", done.stderr)
                self.assertIn("--force", done.stderr)
        self.assertTrue(alive(proc))


class OtherUserTest(CliCase):
    """A server another user runs, seen by a user who cannot signal it."""

    def make_user(self):
        name = "blt" + "".join(chr(ord("a") + b % 26) for b in os.urandom(8))
        made = subprocess.run(["/usr/sbin/useradd", "--create-home", "--shell",
                               "/usr/sbin/nologin", "--user-group", name],
                              capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest(f"useradd failed: {made.stderr.strip()}")
        self.addCleanup(subprocess.run, ["/usr/sbin/userdel", "--force", "--remove", name],
                        capture_output=True)
        import pwd
        entry = pwd.getpwnam(name)
        return entry.pw_uid, entry.pw_gid, entry.pw_dir

    def as_user(self, user, argv, cwd=None, **kw):
        uid, gid, home = user
        prefix = ["/usr/bin/setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--",
                  "/usr/bin/env", "-i", f"HOME={home}", "PATH=/usr/local/bin:/usr/bin:/bin"]
        return subprocess.Popen(prefix + argv, cwd=cwd or home, **kw)

    def test_a_port_held_by_another_users_process_is_named_and_not_signalled(self):
        if os.geteuid() != 0:
            self.skipTest("making the two users of this test needs root")
        owner, stranger = self.make_user(), self.make_user()
        name = unique("shop")
        project = make_repository(owner[2], name, "main")
        subprocess.run(["chown", "-R", f"{owner[0]}:{owner[1]}", project], check=True)
        # On a port the panel lists: one of its own choosing, tried until free.
        for _ in range(40):
            port = 20000 + int.from_bytes(os.urandom(2), "big") % 20000
            server = self.as_user(owner, ["/usr/bin/python3", "-c", PORT_SERVER, str(port)],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  cwd=project)
            self.addCleanup(stop, server)
            if server.stdout.readline().strip() == str(port):
                break
        else:
            self.fail("no free port found")
        for source in SOURCES:
            for args in (["kill", str(port)], ["kill", "--force", "-t0", f":{port}"],
                         ["kill", "--dry-run", str(port)]):
                with self.subTest(source=source, args=args):
                    proc = self.as_user(stranger, [app()] + args + ["--source", source],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
                    out, err = proc.communicate(timeout=60)
                    self.assertEqual(proc.returncode, 1, err)
                    self.assertEqual(out, "")
                    self.assertEqual(err, f"berthline: port {port} is held by another user's "
                                          "process\n")
                    self.assertTrue(alive(server))
        # Its owner sees it listed, and would stop it.
        would = f"port {port}: would stop {name} (pid {server.pid})"
        for args, line in ((["list", name], None), (["kill", "-n", name], would)):
            proc = self.as_user(owner, [app()] + args, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
            out, err = proc.communicate(timeout=60)
            self.assertEqual(proc.returncode, 0, err)
            if line:
                self.assertEqual(out, line + "\n")
            else:
                self.assertEqual(row_for(out, port, server.pid)[:2], [str(port), name])
        self.assertTrue(alive(server))


class OpenTest(CliCase):
    def setUp(self):
        super().setUp()
        self.proc, self.port = self.scratch.server(self.scratch.repo("shop"))
        self.bin = self.scratch.folder("bin")
        self.calls = os.path.join(self.scratch.path, "calls")

    def stand_in(self, name, status=0):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/usr/bin/python3\nimport sys\n"
                    f"open({self.calls!r}, 'a').write(repr(sys.argv[1:]) + '\\n')\n"
                    f"sys.exit({status})\n")
        os.chmod(path, 0o755)
        return path

    def calls_made(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return f.read().splitlines()

    def test_opens_the_address_through_browser(self):
        browser = self.stand_in("browser")
        url = f"http://localhost:{self.port}"
        for value, expected in ((browser, [url]),
                                (f"{browser} --new-tab %s --raise", ["--new-tab", url, "--raise"]),
                                (f"/nowhere/browser:{browser}", [url])):
            with self.subTest(BROWSER=value):
                os.path.exists(self.calls) and os.remove(self.calls)
                done = run(["open", str(self.port)], self.scratch.env(BROWSER=value))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(self.calls_made(), [repr(expected)])

    def test_the_browser_gets_the_open_files_limit_the_program_was_given(self):
        # The program raises its own soft limit to the hard one; what it
        # starts gets the soft limit back, as a program built on select()
        # needs. The browser stand-in writes down the limits it runs with.
        browser = os.path.join(self.bin, "limits")
        with open(browser, "w") as f:
            # Its own limits, and the program's (which waits for it to exit).
            f.write("#!/usr/bin/python3\nimport os, resource\n"
                    "line = [l for l in open(f'/proc/{os.getppid()}/limits')"
                    " if l.startswith('Max open files')][0]\n"
                    f"open({self.calls!r}, 'a').write(repr((resource.getrlimit("
                    "resource.RLIMIT_NOFILE), line.split()[3:5])) + '\\n')\n")
        os.chmod(browser, 0o755)
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        soft = min(1000, hard)

        def given():
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))

        done = subprocess.run([app(), "open", str(self.port)], env=self.scratch.env(BROWSER=browser),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True, timeout=60, preexec_fn=given)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.calls_made(), [repr(((soft, hard), [str(hard), str(hard)]))])

    def test_opens_through_xdg_open_without_browser(self):
        self.stand_in("xdg-open")
        env = self.scratch.env(PATH=self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        done = run(["open", str(self.port), "--source", "lsof"], env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.calls_made(), [repr([f"http://localhost:{self.port}"])])

    def test_fails_clearly_when_nothing_listens_or_no_browser_starts(self):
        browser = self.stand_in("browser")
        empty = free_port()
        done = run(["open", str(empty)], self.scratch.env(BROWSER=browser))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"berthline: nothing listens on port {empty}\n")
        self.assertEqual(self.calls_made(), [])

        failing = self.stand_in("failing", status=3)
        done = run(["open", str(self.port)], self.scratch.env(BROWSER=failing))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"berthline: cannot open http://localhost:{self.port}: "
                                      f"{failing} exited with 3\n")

    def noisy_xdg_open(self):
        """An xdg-open that fails as it does with no browser, in six lines."""
        path = os.path.join(self.bin, "xdg-open")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    "echo '/usr/bin/xdg-open: 882: www-browser: not found'\n"
                    "echo '/usr/bin/xdg-open: 882: links2: not found' >&2\n"
                    "echo '/usr/bin/xdg-open: 882: elinks: not found' >&2\n"
                    "echo '/usr/bin/xdg-open: 882: links: not found' >&2\n"
                    "echo '/usr/bin/xdg-open: 882: lynx: not found' >&2\n"
                    "echo 'xdg-open: no method available for opening' \"$1\" >&2\n"
                    "exit 3\n")
        os.chmod(path, 0o755)

    def test_the_helpers_output_stays_off_the_terminal_unless_verbose(self):
        self.noisy_xdg_open()
        env = self.scratch.env(PATH=self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        ours = f"berthline: cannot open http://localhost:{self.port}: xdg-open exited with 3\n"
        done = run(["open", str(self.port)], env)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr, ours)
        # On a terminal as well: nothing but our line.
        status, out, err = run_on_pty(["open", str(self.port)], env)
        self.assertEqual((status, out, err), (1, b"", ours))

        done = run(["open", "--verbose", str(self.port)], env)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "/usr/bin/xdg-open: 882: www-browser: not found\n")
        self.assertEqual(done.stderr.splitlines()[-1] + "\n", ours)
        self.assertEqual(len(done.stderr.splitlines()), 6, done.stderr)
        self.assertIn(f"no method available for opening http://localhost:{self.port}",
                      done.stderr)


def make_raw_repository(parent, name, branch="main"):
    """parent/name, a folder name of any bytes, as a repository with one
    commit on `branch`; its path as bytes."""
    repo = os.path.join(os.fsencode(parent), name)
    os.makedirs(repo)
    git = "/usr/bin/git" if os.access("/usr/bin/git", os.X_OK) else "/usr/local/bin/git"
    subprocess.run([git, "init", "-q", "-b", branch, repo], check=True)
    with open(os.path.join(repo, b"README"), "w") as f:
        f.write("one\n")
    subprocess.run([git, "-C", repo, "add", "README"], check=True)
    subprocess.run([git, "-C", repo, "-c", "user.name=Test", "-c",
                    "user.email=test@example.invalid", "commit", "-q", "-m", "one"], check=True)
    return repo


def columns(text):
    """Terminal columns of `text`, as a terminal lays it out."""
    width = 0
    for ch in text:
        if unicodedata.combining(ch):
            continue
        width += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return width


class NamesTest(CliCase):
    """Folder names and branches of any bytes reach the terminal as escapes."""

    # Folder name, branch, and what the table shows of each.
    CASES = (
        (b"caf\xe9-latin1", "main", "caf\\xe9-latin1", "main"),
        ("csi\u009b2J".encode(), "main", "csi\\u009B2J", "main"),
        (b"bell\x07\x1b]0;x", "main", "bell\\x07\\x1b]0;x", "main"),
        ("\u202eevil".encode(), "\u2066rtl", "\\u202Eevil", "\\u2066rtl"),
        ("<b>bold".encode(), "<b><u>feat", "<b>bold", "<b><u>feat"),
        ("\u65e5\u672c\u8a9e-app".encode(), "main", "\u65e5\u672c\u8a9e-app", "main"),
        ("\U0001f680-rocket".encode(), "main", "\U0001f680-rocket", "main"),
    )

    def setUp(self):
        super().setUp()
        self.servers = []
        for folder, branch, shown, shown_branch in self.CASES:
            repo = make_raw_repository(self.scratch.path, folder, branch)
            proc, port = self.scratch.server(repo)
            self.servers.append((port, proc, shown, shown_branch))
        _, self.plain_port = self.scratch.server(self.scratch.repo("plain"))

    def test_the_table_shows_escapes_and_pads_by_columns(self):
        for source in SOURCES:
            with self.subTest(source=source):
                status, raw, err = run_on_pty(["list", "--source", source],
                                              self.scratch.env(NO_COLOR="1"))
                self.assertEqual(status, 0, err)
                out = raw.decode("utf-8")  # valid UTF-8 whatever the names, or this raises
                # Nothing a terminal would act on: no C0 but the line ends,
                # no C1, no bidi controls, and (decoding above) valid UTF-8.
                self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f\u200b-\u200f"
                                            "\u202a-\u202e\u2066-\u2069]", out), repr(out))
                lines = {}
                for port, proc, shown, shown_branch in self.servers:
                    row = row_for(raw, port, proc.pid)
                    self.assertIsNotNone(row, out)
                    if source == "lsof" and "\\x07" in shown:
                        # lsof itself writes a control character of a path as
                        # "^G", which is text already (and no longer the
                        # path, so no repository is found there).
                        shown = shown.replace("\\x07", "^G").replace("\\x1b", "^[")
                        shown_branch = "-"
                    self.assertEqual(row[1], shown)
                    self.assertEqual(row[3], shown_branch)
                    self.assertEqual(row[5], str(proc.pid))
                for port in [s[0] for s in self.servers] + [self.plain_port]:
                    line = next(l for l in out.splitlines() if l.split()[:1] == [str(port)])
                    lines[port] = line
                # Every row's address starts in the same terminal column,
                # wide characters or not.
                starts = {columns(line[:line.index("http://")]) for line in lines.values()}
                self.assertEqual(len(starts), 1, "\n".join(lines.values()))

    def test_json_stays_valid_and_safe_to_print(self):
        done = subprocess.run([app(), "list", "--json", "--source", "native"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, env=self.scratch.env())
        self.assertEqual(done.returncode, 0, done.stderr)
        text = done.stdout.decode("utf-8")  # valid UTF-8, or this raises
        self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f\u202a-\u202e]", text))
        names = {e["port"]: e["projectName"] for e in json.loads(text)["entries"]}
        self.assertEqual(names[self.servers[1][0]], "csi\u009b2J")  # the same name, escaped
        self.assertEqual(names[self.servers[3][0]], "\u202eevil")
        self.assertEqual(names[self.servers[0][0]], "caf\ufffd-latin1")


class CompletionTest(CliCase):
    def complete(self, words):
        """COMPREPLY for the command line `words`, the last being completed."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                              "cli", "berthline.bash-completion")
        program = ("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                   "_berthline; printf '%s\\n' \"${COMPREPLY[@]}\"")
        done = subprocess.run(["bash", "-c", program, "bash", script, app()] + words,
                              capture_output=True, env=self.scratch.env())
        self.assertEqual(done.returncode, 0, done.stderr)
        # Bytes: the words offered come from the live listing too.
        return [w.decode("utf-8", "backslashreplace") for w in done.stdout.splitlines() if w]

    def test_completes_commands_options_and_live_ports(self):
        proc, port = self.scratch.server(self.scratch.repo("shop"))
        self.assertEqual(self.complete(["k"]), ["kill"])
        self.assertEqual(self.complete(["list", "--j"]), ["--json"])
        self.assertEqual(self.complete(["kill", "--source", "n"]), ["native"])
        self.assertIn(str(port), self.complete(["kill", ""]))
        self.assertIn(str(port), self.complete(["open", str(port)[:-1]]))
        self.assertEqual(self.complete(["help", "o"]), ["open"])

    def test_completes_project_names_and_every_option(self):
        name = unique("storefront")
        proc, port = self.scratch.server(self.scratch.repo(name))
        for command in ("kill", "list", "ls"):
            with self.subTest(command=command):
                self.assertEqual(self.complete([command, name[:-3]]), [name])
                offered = self.complete([command, ""])
                self.assertIn(name, offered)
                self.assertIn(str(port), offered)
        # After an option, and with the source the line asks for.
        self.assertEqual(self.complete(["kill", "-f", "--source", "lsof", name[:-2]]), [name])
        self.assertEqual(self.complete(["open", name[:-3]]), [])  # open takes a port only
        self.assertIn(str(port), self.complete(["open", ""]))
        self.assertEqual(self.complete(["kill", "--d"]), ["--dry-run"])
        self.assertEqual(sorted(self.complete(["kill", "--"])),
                         ["--dry-run", "--force", "--help", "--source", "--timeout"])
        self.assertEqual(sorted(self.complete(["ls", "--"])),
                         ["--all", "--help", "--json", "--source"])
        self.assertEqual(self.complete(["kill", "--timeout", ""]), [])
        self.assertEqual(self.complete(["help", "l"]), ["list"])

    def test_the_hidden_listing_gives_one_word_a_line(self):
        name = unique("my shop")
        proc, port = self.scratch.server(self.scratch.repo(name))
        # Read as bytes: other tests' projects may have names of any bytes.
        done = subprocess.run([app(), "__complete"], capture_output=True, env=self.scratch.env(),
                              stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        words = done.stdout.decode(errors="surrogateescape").splitlines()
        self.assertIn(str(port), words)
        self.assertIn(name, words)
        ports = [w for w in words if w.isdigit()]
        self.assertEqual(words[:len(ports)], ports)  # ports first, ascending
        self.assertEqual([int(p) for p in ports], sorted({int(p) for p in ports}))
        # A name with a blank is offered quoted, so that it stays one word.
        self.assertEqual(self.complete(["kill", name[:4]]), [name.replace(" ", "\\ ")])
        self.assertNotIn("__complete", run(["--help"], self.scratch.env()).stdout)

    def test_never_prints_an_error_or_waits_on_a_stuck_program(self):
        folder = self.scratch.folder("stand-ins")
        noisy = os.path.join(folder, "noisy")
        stuck = os.path.join(folder, "stuck")
        with open(noisy, "w") as f:
            f.write("#!/bin/sh\necho 'berthline: broken' >&2\nexit 3\n")
        with open(stuck, "w") as f:
            f.write("#!/bin/sh\nexec sleep 60\n")
        os.chmod(noisy, 0o755)
        os.chmod(stuck, 0o755)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                              "cli", "berthline.bash-completion")
        program = ("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                   "_berthline; printf '%s\\n' \"${COMPREPLY[@]}\"")
        for command in (os.path.join(folder, "missing"), noisy, stuck):
            with self.subTest(program=os.path.basename(command)):
                # The limit only keeps a broken completion from stalling the
                # suite: the completion itself gives up after two seconds.
                done = subprocess.run(["bash", "-c", program, "bash", script, command, "kill",
                                       ""], capture_output=True, text=True, timeout=30,
                                      env=self.scratch.env())
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, "")
                self.assertEqual(done.stdout.strip(), "")

    def test_bash_completes_on_a_terminal_with_the_file_loaded(self):
        # Readline's own Tab in an interactive bash that sourced the file: the
        # program is found through PATH as users type it.
        import pty
        import select
        name = unique("storefront")
        self.scratch.server(self.scratch.repo(name))
        bindir = self.scratch.folder("bin")
        os.symlink(app(), os.path.join(bindir, "berthline"))
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                              "cli", "berthline.bash-completion")
        env = self.scratch.env(PATH=bindir + ":/usr/bin:/bin", TERM="dumb", PS1="$ ",
                               INPUTRC="/dev/null")
        master, slave = pty.openpty()
        shell = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=slave,
                                 stdout=slave, stderr=slave, env=env, start_new_session=True)
        self.scratch.procs.append(shell)
        os.close(slave)
        self.addCleanup(os.close, master)
        seen = b""

        def read_until(marker):
            nonlocal seen
            while marker not in seen:
                ready, _, _ = select.select([master], [], [], 30)
                self.assertTrue(ready, seen)
                seen += os.read(master, 4096)

        os.write(master, f"source '{script}'; echo RE''ADY\n".encode())
        read_until(b"READY")
        os.write(master, f"berthline kill {name[:-4]}\t".encode())
        read_until(f"kill {name} ".encode())
        # Run the completed line through printf, one word in brackets each.
        os.write(master, b"\x01printf '<%s>' \x05; echo; echo DO''NE\n")
        read_until(b"DONE\r\n")
        self.assertIn(f"<berthline><kill><{name}>".encode(), seen)


class HideTest(CliCase):
    """hide, unhide and hidden against real servers in real git repositories."""

    def setUp(self):
        super().setUp()
        self.name = unique("storefront")
        self.repo = self.scratch.repo(self.name)
        self.shop = self.scratch.repo(unique("shop"))
        self.env = self.scratch.env()

    def settings_text(self):
        path = os.path.join(self.scratch.home, ".config", "Berthline", "Berthline.conf")
        with open(path) as f:
            return f.read()

    def test_a_hidden_port_is_left_out_of_list_and_shown_by_all_as_hidden(self):
        proc, port = self.scratch.server(self.shop)
        other, other_port = self.scratch.server(self.shop)
        done = run(["hide", str(port)], self.env)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"port {port}: hidden\n", ""))
        self.assertIn(f"hiddenServers=port:{port}\n", self.settings_text())
        for source in SOURCES:
            with self.subTest(source=source):
                done = run(["list", "--source", source], self.env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIsNone(line_for(done.out, port, proc.pid))
                self.assertIsNotNone(line_for(done.out, other_port, other.pid))
                done = run(["list", "--all", "--source", source], self.env)
                row = row_for(done.out, port, proc.pid)
                self.assertIsNotNone(row, done.out)
                self.assertEqual(row[-1], "hidden")
                self.assertEqual(row[0], str(port))
                doc = list_json(run(["list", "--all", "--json", "--source", source],
                                    self.env).out)
                left = [s for s in doc["skipped"] if s["port"] == port]
                self.assertEqual(len(left), 1, doc["skipped"])
                self.assertEqual(left[0]["reason"], "hidden")
                self.assertEqual(left[0]["pid"], proc.pid)
                self.assertTrue(left[0]["processName"].startswith("python3"), left[0])
                listed = {(e["port"], e["pid"]) for e in doc["entries"]}
                self.assertNotIn((port, proc.pid), listed)
                self.assertIn((other_port, other.pid), listed)
                self.assertEqual(doc["diagnostics"]["portsFound"], len(doc["entries"]))
        # Named alone it names nothing listed.
        done = run(["list", str(port)], self.env)
        self.assertEqual(done.returncode, 1)
        self.assertIsNone(line_for(done.out, port, proc.pid))

    def test_a_hidden_project_hides_each_of_its_servers_and_kill_spares_them(self):
        (a, a_port), (b, b_port) = [self.scratch.server(self.repo) for _ in range(2)]
        other, other_port = self.scratch.server(self.shop)
        done = run(["hide", self.name], self.env)
        self.assertEqual((done.returncode, done.stdout), (0, f"project '{self.name}': hidden\n"))
        done = run(["list"], self.env)
        self.assertIsNone(line_for(done.out, a_port, a.pid))
        self.assertIsNone(line_for(done.out, b_port, b.pid))
        self.assertIsNotNone(line_for(done.out, other_port, other.pid))
        rows = [row_for(run(["list", "--all", self.name], self.env).out, p, proc.pid)
                for proc, p in ((a, a_port), (b, b_port))]
        self.assertEqual([(r[1], r[-1]) for r in rows], [(self.name, "hidden")] * 2)
        # A hidden server is not signalled, as no left-out process is.
        done = run(["kill", str(a_port), "--timeout", "0"], self.env)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, rf"^berthline: port {a_port}: no listed server \(python3"
                                      rf"\S*, pid {a.pid}, is hidden; not signalled\)\n$")
        done = run(["kill", self.name], self.env)
        self.assertEqual(done.returncode, 1)
        time.sleep(0.2)
        self.assertTrue(alive(a) and alive(b))
        # The name is matched exactly: another case hides nothing.
        done = run(["hide", self.name.upper()], self.env)
        self.assertEqual(done.returncode, 0)
        self.assertIsNotNone(line_for(run(["list"], self.env).out, other_port, other.pid))

    def test_unhide_shows_again_and_names_what_was_not_hidden(self):
        proc, port = self.scratch.server(self.repo)
        self.assertEqual(run(["hide", f":{port}", self.name], self.env).returncode, 0)
        self.assertIsNone(line_for(run(["list"], self.env).out, port, proc.pid))
        done = run(["unhide", f"{port}/tcp"], self.env)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"port {port}: shown again\n", ""))
        # Still hidden by its project.
        self.assertIsNone(line_for(run(["list"], self.env).out, port, proc.pid))
        free = free_port()
        done = run(["unhide", str(free), self.name, "nothing-" + self.name], self.env)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, f"project '{self.name}': shown again\n")
        self.assertEqual(done.stderr, f"berthline: port {free}: not hidden\n"
                                      f"berthline: project 'nothing-{self.name}': not hidden\n")
        self.assertIsNotNone(line_for(run(["list"], self.env).out, port, proc.pid))
        self.assertNotIn("hiddenServers", self.settings_text())
        done = run(["unhide", str(port)], self.env)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, "", f"berthline: port {port}: not hidden\n"))

    def test_hidden_lists_one_a_line_as_unhide_takes_them(self):
        self.assertEqual((run(["hidden"], self.env).returncode, run(["hidden"], self.env).out),
                         (0, b""))
        done = run(["hide", "5432", "my shop", "project:3000", "localhost:8080"], self.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        done = run(["hide", "5432"], self.env)
        self.assertEqual((done.returncode, done.stdout), (0, "port 5432: already hidden\n"))
        done = run(["hidden"], self.env)
        self.assertEqual((done.returncode, done.stdout),
                         (0, "5432\nmy shop\nproject:3000\n8080\n"))
        doc = json.loads(run(["hidden", "--json"], self.env).stdout)
        self.assertEqual(doc, {"hidden": [
            {"key": "port:5432", "kind": "port", "port": 5432},
            {"key": "project:my shop", "kind": "project", "name": "my shop"},
            {"key": "project:3000", "kind": "project", "name": "3000"},
            {"key": "port:8080", "kind": "port", "port": 8080}]})
        # Each printed line unhides its item.
        lines = run(["hidden"], self.env).stdout.splitlines()
        done = run(["unhide"] + lines, self.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(run(["hidden"], self.env).out, b"")
        self.assertEqual(run(["hidden", "--json"], self.env).stdout, '{"hidden": []}\n')
        code, out, _ = run_on_pty(["hidden"], self.env)
        self.assertEqual((code, out), (0, b"Nothing is hidden\n"))

    def test_bad_setting_values_hide_nothing_they_do_not_name(self):
        proc, port = self.scratch.server(self.repo)
        for text, hidden in (
                ("hiddenServers=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n", False),  # a number
                (f"hiddenServers={port}\n", False),
                (f"hiddenServers=port:{port + 65536}, port:0, port:-{port}, , server:{port}\n",
                 False),
                (f"hiddenServers=project:, PROJECT:{self.name.upper()}\n", False),
                ("hiddenServers=\n", False),
                ("[[[garbage\n", False),
                (f"hiddenServers=port:0, port:{port}, port:{port}\n", True),
                (f"hiddenServers=Project:{self.name}\n", True)):
            with self.subTest(text=text):
                self.scratch.settings("[General]\n" + text)
                done = run(["list"], self.env)
                self.assertEqual(line_for(done.out, port, proc.pid) is None, hidden, done.out)
                self.assertEqual(done.stderr, "")
        # Bad items are dropped when the list is next written; good ones kept.
        self.scratch.settings(f"[General]\nrefreshInterval=10\n"
                              f"hiddenServers=junk, port:{port}, port:99999\n")
        self.assertEqual(run(["hidden"], self.env).stdout, f"{port}\n")
        self.assertEqual(run(["hide", "shop"], self.env).returncode, 0)
        self.assertEqual(run(["hidden"], self.env).stdout, f"{port}\nshop\n")
        self.assertIn("refreshInterval=10", self.settings_text())

    def test_ranges_and_bad_arguments_are_usage_errors(self):
        for args, error in ((["hide", "3000-3010"],
                             "'3000-3010' is a port range; hide and unhide take single ports"),
                            (["hide"], "hide needs a port or project name"),
                            (["unhide", "port:0"],
                             "'port:0' is not a port number (1-65535) or project name"),
                            (["hidden", "x"], "hidden takes no arguments")):
            with self.subTest(args=args):
                done = run(args, self.env)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr, f"berthline: {error}\nTry 'berthline help "
                                              f"{args[0]}'.\n")
        self.assertFalse(os.path.exists(os.path.join(self.scratch.home, ".config", "Berthline",
                                                     "Berthline.conf")))

    def test_completion_offers_live_names_to_hide_and_hidden_ones_to_unhide(self):
        proc, port = self.scratch.server(self.repo)
        complete = CompletionTest.complete
        self.assertEqual(complete(self, ["hidd"]), ["hidden"])
        self.assertEqual(sorted(complete(self, ["h"])), ["help", "hidden", "hide"])
        self.assertEqual(complete(self, ["hide", self.name[:-3]]), [self.name])
        self.assertIn(str(port), complete(self, ["hide", ""]))
        self.assertEqual(complete(self, ["unhide", ""]), [])
        run(["hide", self.name, "my shop", "7000"], self.env)
        self.assertEqual(complete(self, ["unhide", ""]), [self.name, "my\\ shop", "7000"])
        self.assertEqual(complete(self, ["unhide", "m"]), ["my\\ shop"])
        self.assertEqual(complete(self, ["hidden", "--"]), ["--json", "--help"])
        self.assertEqual(complete(self, ["help", "un"]), ["unhide"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--listener", required=True)
    args, rest = parser.parse_known_args()
    PROGRAMS["app"] = os.path.abspath(args.app)
    PROGRAMS["listener"] = os.path.abspath(args.listener)
    sys.exit(run_tests([sys.argv[0]] + rest))


if __name__ == "__main__":
    main()
