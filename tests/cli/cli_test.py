#!/usr/bin/env python3
"""The command line as a user meets it: the real program, started as a whole
process with no display, against real servers in real git repositories in a
temporary folder.

    cli_test.py --app PATH --listener PATH [unittest names...]

Other tests on this machine may run servers at the same time: every check is
about the ports and processes started here.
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
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_support import (PROGRAMS, SOURCES, CliCase, alive, app, free_port, row_for,  # noqa: E402
                         rows, run, run_on_pty, stop)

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
                doc = json.loads(run(["list", "--json", "--source", source],
                                     self.scratch.env()).stdout)
                framework = {e["port"]: e["framework"] or "-" for e in doc["entries"]}
                done = run(["list", "--source", source], self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "")
                self.assertNotIn("PORT", done.stdout)  # no header into a pipe
                self.assertNotIn("\x1b", done.stdout)
                for proc, port, project, branch in (
                        (self.shop_proc, self.shop_port, "shop", "main"),
                        (self.api_proc, self.api_port, "api", "feature/login")):
                    self.assertEqual(row_for(done.stdout, port),
                                     [str(port), project, framework[port], branch, "<1m",
                                      str(proc.pid), f"http://localhost:{port}"])
                # Aligned: every row's address starts in the same column.
                starts = {line.index("http://") for line in done.stdout.splitlines()}
                self.assertEqual(len(starts), 1, done.stdout)

    def test_json_has_every_field_and_the_diagnostics(self):
        for source in SOURCES:
            with self.subTest(source=source):
                before = datetime.datetime.now(datetime.timezone.utc)
                done = run(["list", "--json", "--source", source], self.scratch.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                doc = json.loads(done.stdout)
                self.assertEqual(set(doc), {"entries", "skipped", "diagnostics", "error"})
                self.assertIsNone(doc["skipped"])
                self.assertIsNone(doc["error"])
                self.assertEqual(doc["diagnostics"]["dataSource"], source)
                self.assertEqual(doc["diagnostics"]["portsFound"], len(doc["entries"]))
                stamp = datetime.datetime.fromisoformat(doc["diagnostics"]["timestamp"])
                self.assertLess(abs((stamp - before).total_seconds()), 30)
                mine = {e["port"]: e for e in doc["entries"]}
                entry = mine[self.api_port]
                self.assertEqual(set(entry), {"id", "port", "pid", "projectName", "branch",
                                              "startTime", "uptime", "url", "framework"})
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
                self.assertIsNone(row_for(done.stdout, plain_port))
                done = run(["list", "--all", "--source", source], env)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(row_for(done.stdout, plain_port),
                                 [str(plain_port), "plain", "-", "-", "<1m", str(plain_proc.pid),
                                  f"http://localhost:{plain_port}", "not in a project"])
                # A listed server has no note.
                self.assertEqual(len(row_for(done.stdout, self.shop_port)), 7)

                doc = json.loads(run(["list", "--all", "--json", "--source", source],
                                     env).stdout)
                left = [s for s in doc["skipped"] if s["port"] == plain_port]
                self.assertEqual(len(left), 1)
                self.assertEqual(left[0]["reason"], "not in a project")
                self.assertEqual(left[0]["pid"], plain_proc.pid)
                self.assertTrue(left[0]["processName"].startswith("berthline"))
                self.assertNotIn(plain_port, [e["port"] for e in doc["entries"]])
                self.assertIn(self.shop_port, [e["port"] for e in doc["entries"]])

    def test_all_names_ports_outside_the_range(self):
        high_proc, high_port = self.scratch.server(self.shop, accept=lambda p: p > 49151)
        for source in SOURCES:
            with self.subTest(source=source):
                done = run(["list", "--source", source], self.scratch.env())
                self.assertIsNone(row_for(done.stdout, high_port))
                done = run(["list", "--all", "--source", source], self.scratch.env())
                self.assertEqual(row_for(done.stdout, high_port),
                                 [str(high_port), "shop", "-", "main", "<1m", str(high_proc.pid),
                                  f"http://localhost:{high_port}", "port outside 1024-49151"])

    def test_the_setting_picks_the_source_unless_one_is_asked_for(self):
        for setting in SOURCES:
            self.scratch.settings(f"[General]\nscanSource={setting}\n")
            doc = json.loads(run(["list", "--json"], self.scratch.env()).stdout)
            self.assertEqual(doc["diagnostics"]["dataSource"], setting)
            other = "lsof" if setting == "native" else "native"
            doc = json.loads(run(["list", "--json", "--source", other], self.scratch.env()).stdout)
            self.assertEqual(doc["diagnostics"]["dataSource"], other)

    def test_terminal_gets_a_header_and_colour_unless_no_color(self):
        status, out, err = run_on_pty(["list", "--source", "native"], self.scratch.env())
        self.assertEqual(status, 0, err)
        self.assertIn("\x1b[", out)
        plain = re.sub(r"\x1b\[[0-9;]*m", "", out)
        self.assertEqual(rows(plain)[0], ["PORT", "PROJECT", "FRAMEWORK", "BRANCH", "UPTIME",
                                          "PID", "ADDRESS"])
        self.assertEqual(row_for(plain, self.shop_port)[:2], [str(self.shop_port), "shop"])
        self.assertEqual(row_for(plain, self.shop_port)[3], "main")
        for env in (self.scratch.env(NO_COLOR="1"), self.scratch.env(TERM="dumb")):
            status, out, _ = run_on_pty(["list", "--source", "native"], env)
            self.assertEqual(status, 0)
            self.assertNotIn("\x1b", out)
            self.assertEqual(rows(out)[0][0], "PORT")
        # An empty NO_COLOR does not count as set.
        _, out, _ = run_on_pty(["list", "--source", "native"], self.scratch.env(NO_COLOR=""))
        self.assertIn("\x1b[", out)

    def test_needs_no_display(self):
        # No display at all, and one that does not exist: a GUI application
        # object would fail to start on the second.
        for extra in ({}, {"DISPLAY": ":9999", "QT_QPA_PLATFORM": "xcb"},
                      {"WAYLAND_DISPLAY": "nowhere-0", "QT_QPA_PLATFORM": "wayland"}):
            with self.subTest(env=extra):
                done = run(["list", "--source", "native"], self.scratch.env(**extra))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIsNotNone(row_for(done.stdout, self.shop_port))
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
                           (["kill", "http"], "Try 'berthline help kill'."),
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
        done = subprocess.run([lone, "list", "--json"], capture_output=True, text=True, env=env)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        self.assertIn("entries", json.loads(done.stdout))
        done = subprocess.run([lone], capture_output=True, text=True, env=env, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr, "berthline: cannot load the tray app: no berthline-tray.so "
                                      f"beside {os.path.realpath(lone)}\n")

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


class CompletionTest(CliCase):
    def complete(self, words):
        """COMPREPLY for the command line `words`, the last being completed."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                              "cli", "berthline.bash-completion")
        program = ("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                   "_berthline; printf '%s\\n' \"${COMPREPLY[@]}\"")
        done = subprocess.run(["bash", "-c", program, "bash", script, app()] + words,
                              capture_output=True, text=True, env=self.scratch.env())
        self.assertEqual(done.returncode, 0, done.stderr)
        return [w for w in done.stdout.splitlines() if w]

    def test_completes_commands_options_and_live_ports(self):
        proc, port = self.scratch.server(self.scratch.repo("shop"))
        self.assertEqual(self.complete(["k"]), ["kill"])
        self.assertEqual(self.complete(["list", "--j"]), ["--json"])
        self.assertEqual(self.complete(["kill", "--source", "n"]), ["native"])
        self.assertIn(str(port), self.complete(["kill", ""]))
        self.assertIn(str(port), self.complete(["open", str(port)[:-1]]))
        self.assertEqual(self.complete(["help", "o"]), ["open"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--listener", required=True)
    args, rest = parser.parse_known_args()
    PROGRAMS["app"] = os.path.abspath(args.app)
    PROGRAMS["listener"] = os.path.abspath(args.listener)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
