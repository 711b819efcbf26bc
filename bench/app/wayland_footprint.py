#!/usr/bin/env python3
"""Berthline's panel on a Wayland desktop: opening times and memory, on the
layer shell against XWayland, in the same run.

For each output scale asked (1 and 2 by default), and each round, a headless
sway with swaybar's tray and XWayland (see tests/e2e/wayland_session.py),
20 servers in 10 git repositories; in it, one after the other, the app as it
starts under sway (its panel on a layer surface, Qt on Wayland) and the app
with QT_QPA_PLATFORM=xcb (its panel an X11 window on XWayland, as on an X11
desktop). For each of the two:
  - the first opening twice: in a first run of the app with Mesa's shader
    cache (and Qt's, and fontconfig's) empty, as on the first start ever,
    ended after that one opening; then in a second run with the caches the
    first left, as on every later start;
  - later openings in that second run;
  - each opening from the request to the first frame handed to the
    compositor (the app's own figure: on XWayland as the frame is swapped,
    on the layer surface as its buffer is committed to the compositor), and
    from the tray's Activate call to the panel's pixels on the screen, seen
    from outside in the compositor's own picture of a patch of the panel
    (grim, about 20 ms a look: a coarse check of the first figure), with
    what a D-Bus call from gdbus and one look take alone beside it;
  - resident memory before the first opening, with the panel open after the
    openings and after it closed, against the minimal Qt Quick window
    (340 wide, 20 rows, a blur) run in the same session on the same Qt
    platform as the app (Wayland for the layer panel, xcb for XWayland's),
    floating at its own size as the panel is.
Medians and ranges over the rounds come last.

    wayland_footprint.py --app build/x/src/app/berthline \\
        --minimal build/x/bench/app/bench_minimal_quick_window [--rounds 3] \\
        [--scales 1 2] [--openings 30] [--smaps]

--smaps adds, for each process measured, its resident memory by kind of
mapping (from /proc/PID/smaps): where the app's memory goes beside the
minimal window's.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "scan"))

import loopback_server  # noqa: E402
import wayland_e2e as wl  # noqa: E402
from tray_footprint import rss_mib  # noqa: E402
from tray_e2e import changed_box, tint_of  # noqa: E402
from wayland_session import SCREEN_W, WaylandSession  # noqa: E402

MINIMAL_ID = "bench_minimal_quick_window"
HOSTS = {
    # name: (what the app is started with, the minimal window's platform,
    #        the panel host the app must log)
    "layer": ([], "wayland", "layer-surface"),
    "xwayland": (["env", "QT_QPA_PLATFORM=xcb"], "xcb", "qt"),
}


def panel_corner(centre):
    """Where the panel's top-left corner goes for a click at `centre`, the
    icon's (see panelPosition), in the output's logical pixels."""
    left = min(max(centre[0] - wl.PANEL_W // 2, 0), SCREEN_W - wl.PANEL_W)
    return left, centre[1] + wl.POINTER_ICON_HALF + 1 + wl.GAP


def frame_times(session, name):
    return [int(m) for m in re.findall(r"Panel frame \d+ shown (\d+) ms", session.app_log(name))]


def smaps_by_kind(pid):
    """Resident kB of `pid` by kind of mapping."""
    kinds = {}
    kind = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 5)
                if head and re.match(r"^[0-9a-f]+-[0-9a-f]+$", head[0]):
                    name = head[5].strip() if len(head) > 5 else ""
                    if name == "[heap]" or name == "":
                        kind = "heap and anonymous"
                    elif name.startswith("/memfd:") or name.startswith("/dev/shm"):
                        kind = "shared memory: " + re.sub(r" \(deleted\)$", "", name)
                    elif name.startswith("/dev/dri") or "/dri/" in name or "gallium" in name:
                        kind = "graphics driver"
                    elif "libLLVM" in name:
                        kind = "LLVM (llvmpipe)"
                    elif "libQt6" in name or "/qt6/" in name:
                        kind = "Qt libraries and plugins"
                    elif name.startswith("/"):
                        kind = "other files" if ".so" not in name else "other libraries"
                    else:
                        kind = name
                elif head and head[0] == "Rss:" and kind is not None:
                    kinds[kind] = kinds.get(kind, 0) + int(head[1])
    except OSError:
        pass
    return kinds


def print_smaps(label, kinds):
    print(f"    {label}, resident by mapping (kB): " +
          ", ".join(f"{k} {v}" for k, v in sorted(kinds.items(), key=lambda kv: -kv[1])
                    if v >= 256))


class Run:
    """One session at one scale: both hosts, their minimal windows."""

    def __init__(self, args, scale, order):
        self.args = args
        self.scale = scale
        self.order = order
        self.results = {}

    def __call__(self):
        tmp = tempfile.mkdtemp(prefix="berthline-wl-bench-")
        self.session = session = WaylandSession(tmp, True, self.scale)
        try:
            if "DISPLAY" not in session.env:
                raise RuntimeError("sway started no XWayland")
            wl.write_settings(session)
            # The virtual pointer, made before any surface of the app: sway
            # sends a pointer made later no entry into a surface already
            # under it.
            session.mouse()
            # The minimal window floats at its own size, as the panel does,
            # on Wayland and on XWayland alike.
            for criteria in (f'app_id="{MINIMAL_ID}"', f'class="{MINIMAL_ID}"'):
                session.swaymsg(f"for_window [{criteria}] floating enable")
            python = shutil.which("python3", path="/usr/bin:/bin")
            for r in range(10):
                repo = session.mkdir(f"project-{r}", 0o755)
                for argv in (["git", "init", "-q", "-b", f"feature-{r}", repo],
                             ["git", "-C", repo, "-c", "user.name=b", "-c",
                              "user.email=b@localhost", "commit", "-q", "--allow-empty", "-m",
                              "init"]):
                    session.run(argv)
                for _ in range(2):
                    session.start("server", loopback_server.command(python, 1800, session.home),
                                  cwd=repo, stdout=subprocess.DEVNULL)
            time.sleep(1)
            self.before = session.screenshot()
            for host in self.order:
                self.results[host] = self.measure(host)
        finally:
            session.close()
            shutil.rmtree(tmp, ignore_errors=True)
        return self.results

    def start(self, name, host):
        session = self.session
        prefix, platform, host_name = HOSTS[host]
        pid = session.exec_app(name, [*prefix, self.args.app])

        def icon():
            if not os.path.exists(f"/proc/{pid}"):
                raise RuntimeError(f"the app ended: {session.app_log(name)[-2000:]}")
            shot = session.screenshot()
            box = changed_box(self.before, shot)
            return box if box and tint_of(shot, box)[0] == "green" else None
        box = wl.wait_for("the green icon", icon, 30)
        logged = session.app_log(name)
        if f"Qt platform {platform}," not in logged or f"Panel host {host_name}:" not in logged:
            raise RuntimeError(f"{name} is not on {platform} with the panel host {host_name}:\n"
                               f"{logged[-2000:]}")
        time.sleep(2)
        centre = ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
        # A patch of the panel's header, where the panel goes for a click
        # at the icon (see panelPosition), in the output's logical pixels.
        left, top = panel_corner(centre)
        patch = f"{left + 8},{top + 6} 120x24"
        return pid, f"{wl.ITEM}-{pid}-1", centre, patch

    def look(self, patch):
        return self.session.run(["grim", "-g", patch, "-t", "ppm", "-"]).stdout

    def opening(self, name, service, centre, patch, close=True):
        """ms from Activate to the panel's pixels on screen, seen from outside."""
        session = self.session
        count = len(frame_times(session, name))
        empty = self.look(patch)
        t0 = time.perf_counter()
        wl.activate(session, service, "Activate", *centre)
        # Looked at without the tests' pause between looks, so the figure
        # is the panel's (and a look's) and not the pause's.
        deadline = t0 + 15
        while self.look(patch) == empty:
            if time.perf_counter() > deadline:
                raise RuntimeError("the panel did not show")
        seen = (time.perf_counter() - t0) * 1000
        wl.wait_for("the frame line", lambda: len(frame_times(session, name)) > count, 15)
        if close:
            # Settled: the opening's fade is over before the next request.
            time.sleep(0.3)
            wl.activate(session, service, "Activate", *centre)
            wl.wait_for("the panel to close", lambda: self.look(patch) == empty, 15)
            time.sleep(0.2)
        return seen

    def floor(self, service, patch):
        """ms of what the outside figure holds besides the panel: a D-Bus
        call to the app, as gdbus makes it, and one look at the patch."""
        times = []
        for _ in range(7):
            t0 = time.perf_counter()
            self.session.gdbus("--dest", service, "--object-path", "/StatusNotifierItem",
                               "--method", "org.freedesktop.DBus.Properties.Get", wl.ITEM,
                               "Status")
            self.look(patch)
            times.append((time.perf_counter() - t0) * 1000)
        return statistics.median(times)

    def stop(self, name, pid):
        os.kill(pid, signal.SIGTERM)
        if self.session.exit_code(name, 30) is None:
            raise RuntimeError(f"{name} did not end")

    def measure(self, host):
        session = self.session
        out = {}
        # The first start ever: nothing cached, for this host either.
        shutil.rmtree(os.path.join(session.home, ".cache"), ignore_errors=True)
        cold_name = f"{host}-cold"
        cold, service, centre, patch = self.start(cold_name, host)
        out["cold_seen"] = self.opening(cold_name, service, centre, patch)
        out["cold"] = frame_times(session, cold_name)[0]
        self.stop(cold_name, cold)

        name = f"{host}-app"
        app, service, centre, patch = self.start(name, host)
        out["rss_before"] = rss_mib(app)
        out["floor"] = self.floor(service, patch)
        seen = [self.opening(name, service, centre, patch) for _ in range(self.args.openings)]
        # One more opening, left open for its memory.
        seen.append(self.opening(name, service, centre, patch, close=False))
        frames = frame_times(session, name)
        out["warm"], out["warm_seen"] = frames[0], seen[0]
        out["later"] = statistics.median(frames[1:])
        out["later_p90"] = sorted(frames[1:])[int((len(frames) - 1) * 0.9)]
        out["later_seen"] = statistics.median(seen[1:])
        out["drawn"] = sorted(set(re.findall(r"Panel drawn on the layer shell at .* at scale (\d+)",
                                             session.app_log(name))))
        time.sleep(1)
        out["rss_open"] = rss_mib(app)
        smaps_open = smaps_by_kind(app) if self.args.smaps else None
        # The header's rightmost control, for its tooltip: the tooltip's
        # scene is made on its first showing.
        # The pointer comes in over the title (no tooltip) and then moves
        # onto the control, as a hand does.
        left, top = panel_corner(centre)
        pointer = session.mouse()
        pointer.move(left + 30, top + 20)
        time.sleep(0.6)
        pointer.move(left + wl.PANEL_W - 30, top + 20)
        time.sleep(2)
        out["rss_tooltip"] = rss_mib(app)
        pointer.move(left + 30, top + 20)
        time.sleep(0.5)
        wl.activate(session, service, "Activate", *centre)
        time.sleep(1.5)
        out["rss_closed"] = rss_mib(app)
        smaps_closed = smaps_by_kind(app) if self.args.smaps else None
        self.stop(name, app)

        platform = HOSTS[host][1]
        minimal_name = f"minimal-{platform}"
        minimal = session.exec_app(minimal_name, [self.args.minimal, "-platform", platform,
                                                  os.path.join(HERE, "minimal_window.qml")])
        time.sleep(4)
        out["rss_min"] = rss_mib(minimal)
        smaps_min = smaps_by_kind(minimal) if self.args.smaps else None
        floating = [w for w in session.windows(MINIMAL_ID) if w["floating"]]
        if not floating:
            raise RuntimeError(f"the minimal window does not float at its size: "
                               f"{session.windows(MINIMAL_ID)}")
        out["min_size"] = (floating[0]["rect"]["width"], floating[0]["rect"]["height"])
        found = re.search(r"first-frame-ms (\d+)", session.app_log(minimal_name))
        out["min_first"] = int(found.group(1)) if found else None
        os.kill(minimal, signal.SIGTERM)
        session.exit_code(minimal_name, 15)

        print(f"  {host} (scale {self.scale}): first opening, caches empty {out['cold']} ms "
              f"(seen {out['cold_seen']:.0f}), kept {out['warm']} ms (seen {out['warm_seen']:.0f}); "
              f"later ({len(frames) - 1}) median {out['later']:.0f} ms, p90 {out['later_p90']} ms "
              f"(seen {out['later_seen']:.0f}; a call and a look alone {out['floor']:.0f}); RSS before {out['rss_before']:.1f} MiB, "
              f"open {out['rss_open']:.1f}, with a tooltip {out['rss_tooltip']:.1f}, closed {out['rss_closed']:.1f}, minimal window on "
              f"{platform} {out['rss_min']:.1f} ({out['min_size'][0]}x{out['min_size'][1]}, "
              f"first frame {out['min_first']} ms after its start): open / minimal "
              f"{out['rss_open'] / out['rss_min']:.2f}"
              + (f"; drawn at scale {','.join(out['drawn'])}" if out["drawn"] else ""),
              flush=True)
        if self.args.smaps:
            print_smaps(f"{host} app, panel open", smaps_open)
            print_smaps(f"{host} app, panel closed", smaps_closed)
            print_smaps(f"minimal window on {platform}", smaps_min)
        return out


def summary(label, values, unit, digits=0):
    values = sorted(values)
    return (f"{label} {statistics.median(values):.{digits}f}{unit} "
            f"({values[0]:.{digits}f}-{values[-1]:.{digits}f})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--minimal", required=True)
    ap.add_argument("--scales", type=int, nargs="+", choices=(1, 2), default=[1, 2])
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--openings", type=int, default=30)
    ap.add_argument("--smaps", action="store_true", help="memory by kind of mapping")
    args = ap.parse_args()

    print("20 servers in 10 repositories; headless sway with XWayland; each scale and host "
          f"{args.rounds} times, {args.openings} later openings each", flush=True)
    results = {}
    for round_ in range(args.rounds):
        for scale in args.scales:
            # Which host goes first alternates, so that neither always has
            # the machine's caches warmed by the other.
            order = ("layer", "xwayland") if round_ % 2 == 0 else ("xwayland", "layer")
            print(f"round {round_ + 1}, scale {scale}:", flush=True)
            for host, out in Run(args, scale, order)().items():
                results.setdefault((scale, host), []).append(out)

    print("medians (ranges) over the rounds:")
    for (scale, host), outs in sorted(results.items()):
        get = lambda key: [o[key] for o in outs]  # noqa: E731
        ratio = [o["rss_open"] / o["rss_min"] for o in outs]
        print(f"  scale {scale}, {host}: " + "; ".join((
            summary("first opening, caches empty", get("cold"), " ms"),
            summary("kept", get("warm"), " ms"),
            summary("later (median of each run)", get("later"), " ms"),
            summary("seen from outside: first empty", get("cold_seen"), " ms"),
            summary("kept", get("warm_seen"), " ms"),
            summary("later", get("later_seen"), " ms"),
            summary("a call and a look alone", get("floor"), " ms"),
            summary("RSS open", get("rss_open"), " MiB", 1),
            summary("with a tooltip", get("rss_tooltip"), " MiB", 1),
            summary("closed", get("rss_closed"), " MiB", 1),
            summary("minimal window", get("rss_min"), " MiB", 1),
            summary("open / minimal", ratio, "x", 2))))


if __name__ == "__main__":
    main()
