"""A headless GNOME compositor (mutter) for end-to-end runs: no layer shell,
no bar and no tray, one virtual monitor of SCREEN_W x SCREEN_H logical
pixels at the scale asked for.

The scale is the user's own choice, read by mutter from monitors.xml at
start as on a desktop; with `fractional`, mutter runs in the logical layout
of its "scale-monitor-framebuffer" mode, as GNOME's fractional scaling does.
Keys and clicks come through mutter's remote-desktop interface; the tray, which GNOME
has only through an extension, is a StatusNotifierWatcher of ours on the
session's bus (sni_watcher.py). Run as root, everything runs as the
unprivileged test user, as the sway session does.
"""

import os
import shlex
import shutil
import subprocess
import sys
import time

from wayland_session import SCREEN_H, SCREEN_W, UserSession

HERE = os.path.dirname(os.path.abspath(__file__))
# Debian's Python, which has the GLib bindings, whichever runs the test.
SYSTEM_PYTHON = shutil.which("python3", path="/usr/bin:/bin") or sys.executable
# The virtual monitor's connector and the names mutter gives it.
MONITOR = ("Meta-0", "MetaVendor", "MetaVirtualMonitor", "0x00")
# Linux input key codes (linux/input-event-codes.h), whatever the keymap.
KEYCODES = {"Escape": 1}


def monitors_xml(width, height, scale):
    connector, vendor, product, serial = MONITOR
    return f"""<monitors version="2">
  <configuration>
    <logicalmonitor>
      <x>0</x>
      <y>0</y>
      <scale>{scale}</scale>
      <primary>yes</primary>
      <monitor>
        <monitorspec>
          <connector>{connector}</connector>
          <vendor>{vendor}</vendor>
          <product>{product}</product>
          <serial>{serial}</serial>
        </monitorspec>
        <mode>
          <width>{width}</width>
          <height>{height}</height>
          <rate>60.000</rate>
        </mode>
      </monitor>
    </logicalmonitor>
  </configuration>
</monitors>
"""


class MutterSession(UserSession):
    def __init__(self, tmp, xwayland, scale=1, fractional=False, screencast=False):
        super().__init__(tmp)
        self.scale = scale
        self.input = None
        width, height = round(SCREEN_W * scale), round(SCREEN_H * scale)
        config = os.path.join(self.home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "monitors.xml"), "w") as f:
            f.write(monitors_xml(width, height, scale))
        # mutter's settings without dconf: GLib's key file, in the same home.
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        if fractional:
            settings = os.path.join(config, "glib-2.0", "settings")
            os.makedirs(settings)
            with open(os.path.join(settings, "keyfile"), "w") as f:
                f.write("[org/gnome/mutter]\n"
                        "experimental-features=['scale-monitor-framebuffer']\n")
        for root, dirs, files in os.walk(config):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(name, self.uid, self.gid)
        # mutter starts this program once its displays are up, with their
        # names in its environment, as a session's autostarted programs are.
        probe = os.path.join(self.home, "session.env")
        script = os.path.join(self.home, "session.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nenv > {shlex.quote(probe)}.part\n"
                    f"mv {shlex.quote(probe)}.part {shlex.quote(probe)}\nexec sleep 3600\n")
        os.chmod(script, 0o755)
        argv = ["dbus-run-session", "--", "mutter", "--headless", "--wayland",
                "--virtual-monitor", f"{width}x{height}"]
        if not xwayland:
            argv.append("--no-x11")
        self.compositor = self.start("mutter", argv + ["--", script])
        session = self.read_env_file(probe, timeout=30)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY"):
            if key in session:
                self.env[key] = session[key]
        # A desktop always has a keyboard and a pointer. mutter's
        # remote-desktop session makes them as it starts, and a client
        # learns of them too late to see the first press: ones kept for the
        # whole session are what a real seat has.
        self.input = self.helper("input", "mutter_input.py")
        if screencast:
            # mutter casts the screen through PipeWire, which links the
            # stream to its reader through its session manager.
            self.start("pipewire", ["pipewire"])
            self.start("wireplumber", ["wireplumber"])

    def mutter_log(self):
        try:
            with open(os.path.join(self.tmp, "mutter.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def monitor_state(self):
        """mutter's own account of its monitors, as GetCurrentState gives it."""
        got = self.gdbus("--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                         "/org/gnome/Mutter/DisplayConfig", "--method",
                         "org.gnome.Mutter.DisplayConfig.GetCurrentState")
        return got.stdout

    def _cast(self, path):
        """One frame of the monitor into the PNG `path` (in the home)."""
        deadline = time.time() + 20
        while True:
            # PipeWire may not be up yet for the first one.
            got = self.run([SYSTEM_PYTHON, os.path.join(HERE, "mutter_screencast.py"), path],
                           timeout=40, text=True)
            if got.returncode == 0 and os.path.exists(path):
                return
            if time.time() > deadline:
                raise RuntimeError(f"no screen cast: {got.stderr[-1000:]!r}")
            time.sleep(0.5)

    def screenshot(self, full=False):
        """The screen's RGB bytes in the output's own pixels, with its width
        and height (as WaylandSession.screenshot(full=True) gives them)."""
        del full  # a cast is always in device pixels
        shot = os.path.join(self.home, "cast.png")
        self._cast(shot)
        raw = subprocess.run(["convert", shot, "ppm:-"], capture_output=True, check=True).stdout
        os.unlink(shot)
        # P6\n<w> <h>\n255\n<rgb>
        parts = raw.split(b"\n", 3)
        w, h = (int(v) for v in parts[1].split())
        return parts[3], w, h

    def save_png(self, path):
        # The cast runs as the session's user, who may only write in its home.
        shot = os.path.join(self.home, "shot.png")
        self._cast(shot)
        shutil.move(shot, path)

    def helper(self, name, script):
        """A helper of ours on the session's bus, once it says it is ready."""
        p = self.start(name, [SYSTEM_PYTHON, os.path.join(HERE, script)], stdin=subprocess.PIPE,
                       stdout=subprocess.PIPE, text=True, bufsize=1)
        line = p.stdout.readline().strip()
        if line != "ready":
            raise RuntimeError(f"{script} did not start: {line!r}")
        return p

    def start_watcher(self):
        return self.helper("watcher", "sni_watcher.py")

    def _input(self, command):
        self.input.stdin.write(f"{command}\n")
        if self.input.stdout.readline().strip() != "ok":
            raise RuntimeError(f"mutter took no {command!r}")

    def key(self, name):
        self._input(f"key {KEYCODES[name]}")

    def click_corner(self):
        """A left click at the screen's bottom left corner."""
        self._input("corner")
        self._input("click")

    def start_app(self, name, argv):
        """Starts `argv` in the session, its output in NAME.log in the home."""
        with open(os.path.join(self.home, f"{name}.log"), "ab") as out:
            p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=self.env,
                                 start_new_session=True, **self._user())
        self.procs.append((name, p))
        return p

    def close(self):
        if self.input and self.input.poll() is None:
            self.input.stdin.close()
        super().close()
