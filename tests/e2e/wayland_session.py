"""A headless sway session for end-to-end runs, with swaybar's tray, and
what it shares with the other compositors' sessions (UserSession).

sway refuses to run as root; run as root (as CI does), the compositor, the app
and everything that talks to them run as an unprivileged user made for these
tests, with their own runtime folder and session bus. Everything started here
is stopped here, whatever happens.
"""

import glob
import json
import os
import pwd
import shlex
import shutil
import signal
import subprocess
import time

from wayland_keyboard import VirtualKeyboard
from wayland_pointer import VirtualPointer

SCREEN_W, SCREEN_H = 1280, 800
TEST_USER = "berthline-e2e"


def ensure_test_user():
    """(uid, gid) to run the session as: ourselves, or the test user as root."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(TEST_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", TEST_USER], check=True)
        entry = pwd.getpwnam(TEST_USER)
    return entry.pw_uid, entry.pw_gid


def desktop_environment(home, runtime):
    """The environment of a headless Wayland session's programs: a home and
    runtime folder of the test's own, and nothing of the caller's but the
    sanitizers' settings."""
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        # The test user's passwd entry has no home: without this, Mesa
        # keeps no shader cache and compiles every shader at each start.
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "XDG_SESSION_TYPE": "wayland",
        "LC_ALL": "C.UTF-8",
        "NO_AT_BRIDGE": "1",
    }
    if "ASAN_OPTIONS" in os.environ:
        # As in the X11 runs: memory errors stop the app, leaks of the
        # graphics driver's unloaded module are not ours to check here.
        env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"
    if "UBSAN_OPTIONS" in os.environ:
        env["UBSAN_OPTIONS"] = os.environ["UBSAN_OPTIONS"]
    return env


class UserSession:
    """What every headless desktop session here has: the user it runs as, its
    home and runtime folder, its environment, and the processes started in
    it, each stopped when the session closes. `compositor` is the one whose
    whole process group goes (its bus and whatever else it started)."""

    def __init__(self, tmp):
        self.tmp = tmp
        os.chmod(tmp, 0o755)
        self.uid, self.gid = ensure_test_user()
        self.home = self.mkdir("home", 0o755)
        self.runtime = self.mkdir("run", 0o700)
        self.procs = []
        self.detached = []  # ids of processes the compositor started for us
        self.compositor = None
        self.env = desktop_environment(self.home, self.runtime)

    def mkdir(self, name, mode):
        path = os.path.join(self.tmp, name)
        os.makedirs(path, mode=mode)
        os.chmod(path, mode)
        os.chown(path, self.uid, self.gid)
        return path

    def read_env_file(self, path, timeout=10):
        """The environment a program the compositor started wrote to `path`."""
        deadline = time.time() + timeout
        while time.time() < deadline and not os.path.exists(path):
            if self.compositor and self.compositor.poll() is not None:
                raise RuntimeError("the compositor ended")
            time.sleep(0.1)
        if not os.path.exists(path):
            raise RuntimeError(f"the compositor started no program in {timeout} s")
        time.sleep(0.2)
        with open(path) as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    def _user(self):
        if os.geteuid() != 0:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def start(self, name, argv, **kw):
        out = open(os.path.join(self.tmp, f"{name}.log"), "ab")
        p = subprocess.Popen(argv, stdout=kw.pop("stdout", out), stderr=out,
                             env=kw.pop("env", self.env), start_new_session=True, **self._user(),
                             **kw)
        self.procs.append((name, p))
        return p

    def run(self, argv, **kw):
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=kw.pop("timeout", 30),
                              **self._user(), **kw)

    def app_log(self, name):
        try:
            with open(os.path.join(self.home, f"{name}.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def gdbus(self, *args):
        return self.run(["gdbus", "call", "--session", *args], text=True)

    def stop(self, p, sig=signal.SIGTERM, timeout=5):
        if p.poll() is None and p.pid > 0:
            try:
                os.killpg(p.pid, sig) if p is self.compositor else p.send_signal(sig)
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            except ProcessLookupError:
                pass
        return p.returncode

    def close(self):
        for pid in self.detached:
            if pid > 0:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for _name, p in reversed(self.procs):
            self.stop(p)


class WaylandSession(UserSession):
    def __init__(self, tmp, xwayland, scale=1):
        super().__init__(tmp)
        self.scale = scale
        self.pointer = None
        self.layout_keyboards = []
        self.env.update({
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
        })
        config = os.path.join(tmp, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {SCREEN_W * scale}x{SCREEN_H * scale} "
                    f"scale {scale}\n"
                    f"xwayland {'enable' if xwayland else 'disable'}\n"
                    "bar {\n  position top\n  tray_output *\n  tray_padding 2\n"
                    "  status_command while :; do echo; sleep 3600; done\n}\n")
        os.chmod(config, 0o644)
        self.sway = self.start("sway", ["dbus-run-session", "--", "sway", "-c", config])
        self.compositor = self.sway
        deadline = time.time() + 30
        while time.time() < deadline and not self._socket():
            if self.sway.poll() is not None:
                raise RuntimeError("sway did not start")
            time.sleep(0.2)
        self.env["SWAYSOCK"] = self._socket()
        self.env["WAYLAND_DISPLAY"] = "wayland-1"
        displays = [os.path.basename(p) for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                    if not p.endswith(".lock")]
        if displays:
            self.env["WAYLAND_DISPLAY"] = displays[0]
        # The session's own environment: its bus and, with XWayland, DISPLAY.
        probe = os.path.join(self.home, "session.env")
        self.swaymsg("exec", f"env > {shlex.quote(probe)}")
        session = self.read_env_file(probe)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
            if key in session:
                self.env[key] = session[key]
        # A desktop always has a keyboard. A headless sway has none until
        # wtype makes one for each key, and a client then learns of it too
        # late to see the first press; one kept for the whole session is
        # what a real seat has, and each key from wtype reaches the focus.
        self.keyboard = self.start("keyboard", ["wtype", "-s", "3600000"])

    def _socket(self):
        found = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        return found[0] if found else None

    def swaymsg(self, *args):
        got = self.run(["swaymsg", *args], text=True)
        return got.stdout

    def tree(self):
        return json.loads(self.swaymsg("-t", "get_tree", "-r"))

    def windows(self, app_id):
        """Every mapped window of `app_id` (or X11 class) in sway's tree."""
        found = []

        def walk(node, floating):
            ident = node.get("app_id") or (node.get("window_properties") or {}).get("class")
            if ident == app_id and node.get("visible", True) and node.get("pid"):
                found.append(dict(node, floating=floating))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(self.tree(), False)
        return found

    def screenshot(self, full=False):
        """The screen's RGB bytes in logical pixels, or with `full` in the
        output's own (scale times as many each way), with its width."""
        if full:
            raw = self.run(["grim", "-t", "ppm", "-"]).stdout
            parts = raw.split(b"\n", 3)
            w, h = (int(v) for v in parts[1].split())
            return parts[3], w, h
        raw = self.run(["grim", "-s", "1", "-t", "ppm", "-"]).stdout
        # P6\n<w> <h>\n255\n<rgb>
        parts = raw.split(b"\n", 3)
        w, h = (int(v) for v in parts[1].split())
        if (w, h) != (SCREEN_W, SCREEN_H):
            raise RuntimeError(f"unexpected screenshot size {w}x{h}")
        return parts[3]

    def save_png(self, path):
        # grim runs as the session's user, who may only write in its home.
        shot = os.path.join(self.home, "shot.png")
        got = self.run(["grim", shot])
        if got.returncode == 0:
            shutil.move(shot, path)

    def key(self, name):
        self.run(["wtype", "-k", name])

    def layout_keyboard(self, layout, variant=""):
        """A keyboard of `layout`, whose keys go by their evdev codes."""
        keyboard = VirtualKeyboard(self.runtime, self.env["WAYLAND_DISPLAY"], layout, variant)
        self.layout_keyboards.append(keyboard)
        return keyboard

    def mouse(self):
        if self.pointer is None:
            self.pointer = VirtualPointer(self.runtime, self.env["WAYLAND_DISPLAY"],
                                          (SCREEN_W, SCREEN_H))
        return self.pointer

    def exec_app(self, name, argv):
        """Starts `argv` through sway, as an autostarted program is, and
        returns its pid; its exit code goes to NAME.rc when it ends."""
        log = os.path.join(self.home, f"{name}.log")
        pidfile = os.path.join(self.home, f"{name}.pid")
        rcfile = os.path.join(self.home, f"{name}.rc")
        command = " ".join(shlex.quote(a) for a in argv)
        # A script of its own: sway splits a command line at each `;` into
        # commands of its own, so `exec a & ...; wait $!; ...` would run
        # only up to the first `;` and the exit code would never be kept.
        script = os.path.join(self.home, f"{name}.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\n{command} >{shlex.quote(log)} 2>&1 &\n"
                    f"echo $! >{shlex.quote(pidfile)}\nwait $!\necho $? >{shlex.quote(rcfile)}\n")
        os.chmod(script, 0o755)
        self.swaymsg("exec", shlex.quote(script))
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                with open(pidfile) as f:
                    pid = int(f.read())
                self.detached.append(pid)
                return pid
            except (OSError, ValueError):
                time.sleep(0.1)
        raise RuntimeError(f"sway did not start {name}")

    def exit_code(self, name, timeout=10):
        rcfile = os.path.join(self.home, f"{name}.rc")
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                with open(rcfile) as f:
                    return int(f.read())
            except (OSError, ValueError):
                time.sleep(0.1)
        return None

    def close(self):
        if self.pointer:
            self.pointer.close()
        for keyboard in self.layout_keyboards:
            keyboard.close()
        super().close()
