#!/usr/bin/env python3
"""Time from the saver's start to its first frame on the screen, on headless
sway (its picture through wlr-screencopy) and on headless Mutter (its picture
through Mutter's screen cast and PipeWire), side by side in one run.

Both compositors run at once, each as the tests' account "rupomo-test" in a
runtime folder of its own; Mutter's session has its own D-Bus session bus,
PipeWire and WirePlumber. The saver (rupomosaver /s, a 10 ms timer) runs on
each in turn, the order swapped every round, as the session's user, from a
copy in the session's folder. Its first frame is its first buffer attached
and committed: the time of that request in libwayland's own log
(WAYLAND_DEBUG=client, which both runs pay alike) less the time it was
started. Each round also counts one discarded warm-up run per compositor.
Prints each run, then the medians and the ratio Mutter / sway.

  python3 bench/first_frame_side_by_side.py --repeat 7
  python3 bench/first_frame_side_by_side.py --size 1920x1080 --repeat 5
"""
import argparse
import glob
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpu_side_by_side import ROOT, settings_file, test_user  # noqa: E402

# "[1234567.890]  -> wl_surface@20.attach(wl_buffer@33, 0, 0)"
REQUEST = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s+-> (\w+)@(\d+)\.(\w+)\((.*)\)")


def wall_us():
    """The clock libwayland stamps its log with: realtime microseconds, kept in
    32 bits, printed as "[ms.us]"."""
    return (time.time_ns() // 1000) & 0xFFFFFFFF


class Session:
    """A compositor as the test user in a runtime folder of its own."""

    def __init__(self, name, folder):
        self.name = name
        self.runtime = os.path.join(folder, name)
        os.mkdir(self.runtime, 0o700)
        self.user = test_user() if os.geteuid() == 0 else None
        self.run_as = []
        if self.user is not None:
            os.chown(self.runtime, self.user.pw_uid, self.user.pw_gid)
            self.run_as = ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}", "--clear-groups"]
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        self.server = None
        self.socket = None

    def write(self, name, data, mode=0o644):
        path = os.path.join(self.runtime, name)
        os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def start(self, command, env, ready, seconds=30):
        self.server = subprocess.Popen(self.run_as + command, env=dict(self.env, **env), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.server.poll() is not None:
                raise RuntimeError(f"{self.name} ended at its start")
            if ready():
                return
            time.sleep(0.05)
        raise RuntimeError(f"{self.name} did not start")

    def wayland_socket(self):
        sockets = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
        self.socket = os.path.basename(sockets[0]) if sockets else None
        return self.socket is not None

    def client_env(self):
        env = dict(self.env, WAYLAND_DISPLAY=self.socket)
        bus = os.path.join(self.runtime, "bus-address")
        if os.path.exists(bus):
            with open(bus) as f:
                env["DBUS_SESSION_BUS_ADDRESS"] = f.read().strip()
        return env

    def first_frame_ms(self, program, timeout=10):
        """Starts the saver, and returns the ms to its first frame."""
        log = os.path.join(self.runtime, "wayland-debug.log")
        with open(log, "wb") as out:
            os.chmod(log, 0o666)
            start = wall_us()
            saver = subprocess.Popen(self.run_as + [program, "/s"], env=dict(self.client_env(), WAYLAND_DEBUG="client"),
                                     stdout=subprocess.DEVNULL, stderr=out, start_new_session=True)
        try:
            deadline = time.time() + timeout
            while time.time() < deadline and saver.poll() is None:
                at = first_commit_after_attach(log)
                if at is not None:
                    return ((at - start) & 0xFFFFFFFF) / 1000
                time.sleep(0.01)
            raise RuntimeError(f"no frame on {self.name}")
        finally:
            if saver.poll() is None:
                os.killpg(saver.pid, signal.SIGTERM)
                try:
                    saver.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(saver.pid, signal.SIGKILL)
                    saver.wait()
            os.unlink(log)

    def stop(self):
        if self.server is not None and self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGKILL)
            self.server.wait()


def first_commit_after_attach(log):
    """The log time (us) of the first commit of a surface that has a buffer."""
    attached = set()
    with open(log, errors="replace") as f:
        for line in f:
            m = REQUEST.match(line)
            if not m or m.group(3) != "wl_surface":
                continue
            surface = m.group(4)
            if m.group(5) == "attach" and m.group(6).startswith("wl_buffer@"):
                attached.add(surface)
            elif m.group(5) == "commit" and surface in attached:
                return int(m.group(1)) * 1000 + int(m.group(2))
    return None


def start_sway(session, size):
    config = session.write("sway.conf", f"xwayland disable\noutput HEADLESS-1 resolution {size} "
                                        "bg #336699 solid_color\n".encode())
    session.start(["sway", "-c", config], {"WLR_BACKENDS": "headless", "WLR_HEADLESS_OUTPUTS": "1",
                                           "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"},
                  lambda: session.wayland_socket() and glob.glob(os.path.join(session.runtime, "sway-ipc.*.sock")))


def start_mutter(session, size):
    script = session.write("session.sh", b'echo "$DBUS_SESSION_BUS_ADDRESS" > "$XDG_RUNTIME_DIR/bus-address.new"\n'
                                         b'mv "$XDG_RUNTIME_DIR/bus-address.new" "$XDG_RUNTIME_DIR/bus-address"\n'
                                         b'pipewire &\n'
                                         b'while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do sleep 0.02; done\n'
                                         b'wireplumber &\nexec "$@"\n')
    session.start(["dbus-run-session", "--", "/bin/sh", script, "mutter", "--wayland", "--headless", "--no-x11",
                   "--virtual-monitor", size, "--wayland-display=wayland-mutter"], {},
                  lambda: session.wayland_socket() and os.path.exists(os.path.join(session.runtime, "pipewire-0"))
                  and os.path.exists(os.path.join(session.runtime, "bus-address")))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", default="1280x720", help="the output, WxH")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--saver", default=os.path.join(ROOT, "build", "bin", "rupomosaver"))
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="rupomo-first-frame-")
    os.chmod(folder, 0o711)
    sessions = [Session("sway", folder), Session("mutter", folder)]
    try:
        start_sway(sessions[0], args.size)
        start_mutter(sessions[1], args.size)
        programs = []
        for s in sessions:
            programs.append(s.write("bin/rupomosaver", open(args.saver, "rb").read(), 0o755))
            s.write(".config/rupomosaver/rupomosaver.INI", settings_file(5, interval=10))
        for s, program in zip(sessions, programs):
            s.first_frame_ms(program)  # warm-up: caches, PipeWire's first client
        times = {s.name: [] for s in sessions}
        for round_ in range(args.repeat):
            order = list(zip(sessions, programs))
            if round_ % 2:
                order.reverse()
            for s, program in order:
                times[s.name].append(s.first_frame_ms(program))
            print(f"round {round_ + 1}: " + ", ".join(f"{name} {t[-1]:.0f} ms" for name, t in times.items()),
                  flush=True)
        sway = statistics.median(times["sway"])
        mutter = statistics.median(times["mutter"])
        print(f"median over {args.repeat} rounds at {args.size}: sway {sway:.0f} ms, Mutter {mutter:.0f} ms, "
              f"Mutter / sway {mutter / sway:.2f}")
    finally:
        for s in sessions:
            s.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
