#!/usr/bin/env python3
"""What the idle watcher (`rupomosaver --idle`) costs while it waits: its
wake-ups (context switches of all its threads) and its resident memory over
a stretch without input, side by side with XScreenSaver's daemon, the peer
that watches an X session for the same reason. Each runs on a private Xvfb
of its own; neither reaches its timeout. Prints the figures and the ratios;
checks that the watcher has no GTK mapped. Not part of CI.

    python3 bench/idle/idle_wakeups.py [--seconds 60] [--build build]
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


def switches(pid):
    """Voluntary and involuntary context switches of every thread."""
    total = 0
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        for line in (task / "status").read_text().splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def maps_gtk(pid):
    return "libgtk-3" in pathlib.Path(f"/proc/{pid}/maps").read_text()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    program = pathlib.Path(args.build, "bin", "rupomosaver").resolve()
    peers = {"rupomosaver --idle 10": [str(program), "--idle", "10"]}
    if shutil.which("xscreensaver"):
        peers["xscreensaver daemon"] = ["xscreensaver", "-no-splash"]
    started = []
    try:
        runs = {}
        for name, command in peers.items():
            server, display = start_xvfb()
            started.append(server)
            home = tempfile.mkdtemp(prefix="rupomo-idle-bench-")
            os.chmod(home, 0o700)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
            env.update(DISPLAY=display, XDG_RUNTIME_DIR=home, HOME=home)
            process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(process)
            runs[name] = process
        time.sleep(2)  # past start-up
        before = {name: switches(p.pid) for name, p in runs.items()}
        time.sleep(args.seconds)
        after = {name: (switches(p.pid), rss_kib(p.pid), maps_gtk(p.pid)) for name, p in runs.items()}
        figures = {}
        for name in runs:
            wakeups = after[name][0] - before[name]
            figures[name] = (wakeups, after[name][1])
            print(f"{name}: {wakeups} wake-ups in {args.seconds:.0f} s, RSS {after[name][1]} KiB"
                  + (", GTK mapped" if after[name][2] else ", no GTK"))
        ours = figures["rupomosaver --idle 10"]
        for name, (wakeups, rss) in figures.items():
            if name != "rupomosaver --idle 10":
                ratio = "n/a" if wakeups == 0 else f"{ours[0] / wakeups:.2f}x"
                print(f"watcher / {name}: wake-ups {ratio}, RSS {ours[1] / rss:.2f}x")
        return 1 if after["rupomosaver --idle 10"][2] else 0
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


if __name__ == "__main__":
    sys.exit(main())
