#!/usr/bin/env python3
"""CPU time of screen savers run side by side, each on an X server of its own.

Every contender starts at the same moment on its own Xvfb. After a short
warm-up, the CPU time (user + system, from /proc/<pid>/stat) that the program
and its X server use over the measured seconds is printed, with the ratio of
each contender to the first one, and their wake-ups a second (voluntary
context switches of all their threads, from /proc/<pid>/task/*/status).

  x11:  the Linux saver (rupomosaver /s) against the peers named with --peers,
        XScreenSaver hacks run with -root (rocks, noseguy and distort come
        from the Debian packages xscreensaver-data and
        xscreensaver-data-extra, used here only for comparison). Two more
        names: "idle", the saver with no characters (frequency 100000000, from
        a settings file beside a copy of it; "idle-before" the same of the
        --before build), started early enough that the one character its
        first tick spawns has left the screen before the measured seconds
        (the renderer's trace says how long it stays), and "bare",
        bench_bare_client, a
        bare client that puts one small image 33 times a second.
        "server-sprites" and "server-sprites-clip": bench_server_sprites, a
        model of drawing the saver on the X server's side, as sprite hacks
        do (about as many sprites as the saver shows, drawn by AND and OR
        copies from pixmaps, or by copies through 1-bit clip masks). "twin" is
        the same saver once more: how far apart two identical programs
        measure in one run is the noise that any other ratio stands in. With
        --before, an older build of the saver too. --per-character prints
        the saver's cost per character-second: its CPU (with its server) less
        the idle saver's, over the characters the renderer's trace shows on a
        screen of that size in the measured ticks.
  wine: RupomoSaver.scr under Wine, each in a fresh Wine prefix of its own,
        against an older build of it (--before) and/or the Linux saver
        (--linux).
  wayland: the Linux saver on headless sway (layer-shell, screen copy, wl_shm)
        against the same program on Xvfb, at 1920x1080 and 3840x2160 unless
        --size names one; the server's figure is then sway's. Beside them, a
        bare client on each that shows one small square a tick
        (bench_bare_wayland_client, bench_bare_client), and with --before an
        older build on sway. The ratios are given for the program alone, the
        server alone and both. Last, the saver on a sway whose output is
        powered off (swaymsg output HEADLESS-1 dpms off) once it draws: its
        wake-ups a second are those of a saver that nobody sees. Then the
        resident memory (VmRSS, VmHWM) of the saver on sway and on Xvfb.
        sway refuses root: as root it runs as the tests' account "rupomo-test".

Examples:
  python3 bench/cpu_side_by_side.py x11 --peers rocks,noseguy,distort,idle,bare --repeat 3 --per-character
  python3 bench/cpu_side_by_side.py x11 --peers rocks,idle,twin --repeat 5 --seconds 30 --per-character
  python3 bench/cpu_side_by_side.py x11 --before /tmp/before/build/bin/rupomosaver --repeat 5
  python3 bench/cpu_side_by_side.py wine --before /tmp/before/build-win/RupomoSaver.scr
  python3 bench/cpu_side_by_side.py wine --linux --repeat 3
  python3 bench/cpu_side_by_side.py wayland --repeat 3
"""
import argparse
import glob
import os
import pwd
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_ms(pid):
    """User plus system CPU time of a live process, in milliseconds."""
    with open(f"/proc/{pid}/stat") as f:
        # The command name may hold spaces: the fields start after its ')'.
        fields = f.read().rpartition(")")[2].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) * 1000 // TICKS_PER_SECOND


def wakeups(pid):
    """Voluntary context switches of all threads of a live process: how often it went to sleep and woke."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def memory_kb(pid):
    """Resident memory of a live process now and at its peak (VmRSS, VmHWM), in kB; the shared memory it
    touched (its wl_shm buffers, its MIT-SHM image) counts."""
    figures = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0])
    return figures["VmRSS"], figures["VmHWM"]


def start_xvfb(size):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.time() + 30
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


class Contender:
    """One program on its own X server, with the folder it may write into."""

    def __init__(self, name, size):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="rupomo-bench-")
        self.server, self.display = start_xvfb(size)
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.folder)
        os.chmod(self.folder, 0o700)
        self.process = None
        self.pid = None  # the process whose CPU time counts as the program's

    def launch(self, command):
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.process.pid

    def sample(self):
        return cpu_ms(self.pid), cpu_ms(self.server.pid), wakeups(self.pid), wakeups(self.server.pid)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


def test_user():
    """The unprivileged account the tests run sway as, made as they make it."""
    name = "rupomo-test"
    try:
        return pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", name], check=True)
        return pwd.getpwnam(name)


class WaylandContender(Contender):
    """The saver on a headless sway of its own, with only WAYLAND_DISPLAY set."""

    def __init__(self, name, size):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="rupomo-bench-")
        os.chmod(self.folder, 0o700)
        # sway's runtime folder, private to the user it runs as.
        self.runtime = os.path.join(self.folder, "sway")
        os.mkdir(self.runtime, 0o700)
        run_as = []
        if os.geteuid() == 0:
            user = test_user()
            os.chmod(self.folder, 0o711)
            os.chown(self.runtime, user.pw_uid, user.pw_gid)
            run_as = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
        config = os.path.join(self.runtime, "sway.conf")
        with open(config, "w") as f:
            f.write(f"xwayland disable\noutput HEADLESS-1 resolution {size} bg #336699 solid_color\n")
        os.chmod(config, 0o644)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK")}
        env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime, WLR_BACKENDS="headless",
                   WLR_HEADLESS_OUTPUTS="1", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.server = subprocess.Popen(run_as + ["sway", "-c", config], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        self.run_as, self.server_env = run_as, env
        socket = self._wait_for_socket()
        # The client's own runtime folder, private as a session's is: the
        # saver keeps its instance lock there, so savers on two sways do not
        # take each other for a second instance.
        client_runtime = os.path.join(self.folder, "client")
        os.mkdir(client_runtime, 0o700)
        os.symlink(socket, os.path.join(client_runtime, "wayland-bench"))
        self.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        self.env.update(WAYLAND_DISPLAY="wayland-bench", XDG_RUNTIME_DIR=client_runtime)
        self.process = None
        self.pid = None

    def _wait_for_socket(self, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.server.poll() is not None:
                raise RuntimeError("sway ended at its start")
            sockets = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            if sockets and ipc:
                self.server_env["SWAYSOCK"] = ipc[0]
                return sockets[0]
            time.sleep(0.1)
        raise RuntimeError("sway did not start")

    def swaymsg(self, *command):
        subprocess.run(self.run_as + ["swaymsg"] + list(command), env=self.server_env, check=True,
                       stdout=subprocess.DEVNULL, timeout=30)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if self.server.poll() is None:
            os.killpg(self.server.pid, signal.SIGKILL)  # sway and its swaybg
        self.server.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class WineContender(Contender):
    """RupomoSaver.scr in a fresh Wine prefix; its own wineserver goes with it."""

    def __init__(self, name, size, scr):
        super().__init__(name, size)
        self.env.update(WINEPREFIX=os.path.join(self.folder, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WINESERVER", None)
        self.scr = scr
        self.boot = subprocess.Popen(["wine", "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def launch_saver(self):
        self.boot.wait(timeout=600)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)
        folder = os.path.join(self.env["WINEPREFIX"], "drive_c", "RupomoSaver")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(self.scr, os.path.join(folder, "RupomoSaver.scr"))
        self.launch(["wine", "C:\\RupomoSaver\\RupomoSaver.scr", "/s"])

    def find_program(self, seconds=60):
        """The process that runs the .scr, once Wine has started it."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            pid = self._program_pid()
            if pid is not None:
                self.pid = pid
                return
            time.sleep(0.5)
        raise RuntimeError(f"{self.name}: Wine did not start the saver's process")

    def _program_pid(self):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read()
                with open(f"/proc/{entry}/environ", "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            prefix = ("WINEPREFIX=" + self.env["WINEPREFIX"]).encode()
            # Wine names a Windows process by its Windows path.
            if command.startswith(b"C:\\RupomoSaver\\RupomoSaver.scr") and prefix in environ:
                return int(entry)
        return None

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        super().stop()


def measure(contenders, warmup, seconds):
    time.sleep(warmup)
    for c in contenders:
        if c.process.poll() is not None:
            raise RuntimeError(f"{c.name} ended during the warm-up (status {c.process.returncode})")
    before = [c.sample() for c in contenders]
    time.sleep(seconds)
    after = [c.sample() for c in contenders]
    for c in contenders:
        if c.process.poll() is not None:
            raise RuntimeError(f"{c.name} ended while it was measured (status {c.process.returncode})")
    return [tuple(x - y for x, y in zip(a, b)) for a, b in zip(after, before)]


def ratio_text(value, first):
    return f"{value / first:.2f}" if first else "-"


def report(title, names, results, seconds, server_label="X server ms", split=False):
    """With split, the ratios of the program alone and of the server alone too."""
    print(title)
    parts = f"{'prog ratio':>11}{'server ratio':>13}" if split else ""
    print(f"{'program':<28}{'program ms':>12}{server_label:>13}{'both ms':>10}{'ratio':>9}{parts}"
          f"{'wake/s':>9}{'server wake/s':>15}")
    first = results[0]
    for name, (program, server, wake, server_wake) in zip(names, results):
        parts = f"{ratio_text(program, first[0]):>11}{ratio_text(server, first[1]):>13}" if split else ""
        print(f"{name:<28}{program:>12}{server:>13}{program + server:>10}"
              f"{ratio_text(program + server, first[0] + first[1]):>9}{parts}{wake / seconds:>9.1f}"
              f"{server_wake / seconds:>15.1f}", flush=True)


def median_ratio(runs, i, figure):
    ratios = [figure(run[i]) / figure(run[0]) for run in runs if figure(run[0])]
    return f"{statistics.median(ratios):.2f}" if ratios else "-", ratios


def report_medians(names, runs, seconds, server_label="X server ms", split=False):
    """With --repeat: the median of each figure over the runs, and of each run's ratio, with the lowest and
    highest of those ratios (of both; with split, the program's and the server's ratios too)."""
    if len(runs) < 2:
        return
    print(f"Medians of {len(runs)} runs:")
    parts = f"{'prog ratio':>11}{'server ratio':>13}" if split else ""
    print(f"{'program':<28}{'program ms':>12}{server_label:>13}{'both ms':>10}{'ratio':>9}{parts}"
          f"{'wake/s':>9}{'server wake/s':>15}{'ratios':>14}")
    for i, name in enumerate(names):
        program = statistics.median(run[i][0] for run in runs)
        server = statistics.median(run[i][1] for run in runs)
        both = statistics.median(run[i][0] + run[i][1] for run in runs)
        ratio, ratios = median_ratio(runs, i, lambda r: r[0] + r[1])
        spread = f"{min(ratios):.2f}-{max(ratios):.2f}" if ratios else "-"
        parts = (f"{median_ratio(runs, i, lambda r: r[0])[0]:>11}{median_ratio(runs, i, lambda r: r[1])[0]:>13}"
                 if split else "")
        wake = statistics.median(run[i][2] for run in runs) / seconds
        server_wake = statistics.median(run[i][3] for run in runs) / seconds
        print(f"{name:<28}{program:>12g}{server:>13g}{both:>10g}{ratio:>9}{parts}{wake:>9.1f}{server_wake:>15.1f}"
              f"{spread:>14}")


def settings_file(frequency, interval=30):
    """The saver's settings file, its names in code page 932."""
    section = "ルポモセーバーの情報".encode("cp932")
    key = "出現頻度".encode("cp932")
    return (b"[" + section + b"]\r\nINTERVAL=" + str(interval).encode() + b"\r\n" + key + b"=" +
            str(frequency).encode() + b"\r\n")


def mean_characters(renderer, size, first_tick, last_tick):
    """The characters on the screen, on average over those ticks, from the renderer's trace."""
    trace = subprocess.run([renderer, "--size", size, "--ticks", str(last_tick), "--trace", "-"],
                           capture_output=True, text=True, check=True).stdout
    counts, tick = {}, 0
    for line in trace.splitlines():
        if line.startswith("tick "):
            tick = int(line.split()[1])
            counts[tick] = 0
        elif line.startswith("C ") and first_tick <= tick <= last_tick:
            counts[tick] += 1
    ticks = [counts[t] for t in counts if first_tick <= t <= last_tick]
    return sum(ticks) / len(ticks) if ticks else 0.0


PEER_COMMANDS = {
    "rocks": ["/usr/libexec/xscreensaver/rocks", "-root"],
    "noseguy": ["/usr/libexec/xscreensaver/noseguy", "-root"],
    "distort": ["/usr/libexec/xscreensaver/distort", "-root", "-number", "9", "-radius", "16"],
}


def first_character_seconds(renderer, size, interval=30):
    """How long the one character that the first tick spawns, and its effects, stay on a screen of that size."""
    trace = subprocess.run([renderer, "--size", size, "--frequency", "100000000", "--ticks", "4000", "--trace", "-"],
                           capture_output=True, text=True, check=True).stdout
    last, tick = 0, 0
    for line in trace.splitlines():
        if line.startswith("tick "):
            tick = int(line.split()[1])
        elif line.startswith(("C ", "E ")):
            last = tick
    return (last + 1) * interval / 1000


def run_x11(args):
    contenders = []
    try:
        names = [p for p in args.peers.split(",") if p]
        # The saver with no characters still shows the one that its first
        # tick spawns: it starts that much earlier, so that it is measured
        # with an empty screen.
        idle_lead = 0.0
        if any(n in ("idle", "idle-before") for n in names):
            idle_lead = max(0.0, first_character_seconds(args.renderer, args.size) + 2 - args.warmup)
        saver = Contender("rupomosaver", args.size)
        contenders.append(saver)
        launches = [(saver, [args.saver, "/s"])]
        for name in names:
            peer = Contender(name, args.size)
            contenders.append(peer)
            if name in ("idle", "idle-before"):
                # A copy of the saver with its own settings file: no character ever enters.
                if name == "idle-before" and not args.before:
                    raise SystemExit("idle-before needs --before")
                copy = os.path.join(peer.folder, "rupomosaver")
                shutil.copy(args.saver if name == "idle" else args.before, copy)
                with open(copy + ".INI", "wb") as f:
                    f.write(settings_file(100000000))
                peer.launch([copy, "/s"])
            elif name == "bare":
                launches.append((peer, [args.bare_client]))
            elif name == "twin":
                launches.append((peer, [args.saver, "/s"]))
            elif name in ("server-sprites", "server-sprites-clip"):
                launches.append((peer, [args.server_sprites] + (["--clip"] if name.endswith("clip") else [])))
            elif name in PEER_COMMANDS:
                launches.append((peer, PEER_COMMANDS[name]))
            else:
                raise SystemExit(f"unknown peer {name}: rocks, noseguy, distort, idle, idle-before, bare, "
                                 "server-sprites, server-sprites-clip or twin")
        if args.before:
            before = Contender("rupomosaver (before)", args.size)
            contenders.append(before)
            launches.append((before, [args.before, "/s"]))
        if idle_lead:
            print(f"The idle savers start {idle_lead:.0f} s early, when their first character is gone.", flush=True)
            time.sleep(idle_lead)
        for contender, command in launches:
            contender.launch(command)
        results = measure(contenders, args.warmup, args.seconds)
        report(f"CPU over {args.seconds} s at {args.size}, each on its own Xvfb, side by side:",
               [c.name for c in contenders], results, args.seconds)
        return [c.name for c in contenders], results
    finally:
        for c in contenders:
            c.stop()


def run_wine(args):
    if not args.before and not args.linux:
        sys.exit("wine: give an older RupomoSaver.scr with --before, or --linux")
    contenders = []
    try:
        contenders.append(WineContender("RupomoSaver.scr", args.size, args.scr))
        if args.before:
            contenders.append(WineContender("RupomoSaver.scr (before)", args.size, args.before))
        for c in contenders:
            c.launch_saver()
        for c in contenders:
            c.find_program()
        if args.linux:
            linux = Contender("rupomosaver (Linux)", args.size)
            contenders.append(linux)
            linux.launch([args.saver, "/s"])
        results = measure(contenders, args.warmup, args.seconds)
        report(f"CPU over {args.seconds} s at {args.size} under Wine, each on its own Xvfb, side by side:",
               [c.name for c in contenders], results, args.seconds)
        return [c.name for c in contenders], results
    finally:
        for c in contenders:
            c.stop()


def run_wayland(args, size):
    contenders = []
    try:
        contenders.append(WaylandContender("rupomosaver on sway", size))
        contenders.append(Contender("rupomosaver on Xvfb", size))
        for c in contenders:
            c.launch([args.saver, "/s"])
        if args.before:
            contenders.append(WaylandContender("before, on sway", size))
            contenders[-1].launch([args.before, "/s"])
        # The floor on each: a bare client that shows one small square a tick.
        if os.path.isfile(args.bare_wayland_client) and os.path.isfile(args.bare_client):
            contenders.append(WaylandContender("bare client on sway", size))
            contenders[-1].launch([args.bare_wayland_client])
            contenders.append(Contender("bare client on Xvfb", size))
            contenders[-1].launch([args.bare_client])
        # Nobody sees it: the output powered off once the saver has started.
        dark = WaylandContender("on sway, output off", size)
        contenders.append(dark)
        dark.launch([args.saver, "/s"])
        time.sleep(min(1.0, args.warmup / 2))
        dark.swaymsg("output", "HEADLESS-1", "dpms", "off")
        results = measure(contenders, args.warmup, args.seconds)
        report(f"CPU over {args.seconds} s at {size}, on headless sway and on Xvfb, side by side:",
               [c.name for c in contenders], results, args.seconds, "server ms", split=True)
        memory = [memory_kb(c.pid) for c in contenders]
        print(f"{'memory':<28}{'VmRSS MB':>12}{'VmHWM MB':>13}{'ratios':>10}")
        for c, (rss, peak) in zip(contenders, memory):
            print(f"{c.name:<28}{rss / 1024:>12.0f}{peak / 1024:>13.0f}{ratio_text(rss, memory[0][0]):>10}"
                  f"{ratio_text(peak, memory[0][1]):>6}", flush=True)
        return [c.name for c in contenders], results
    finally:
        for c in contenders:
            c.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["x11", "wine", "wayland"])
    parser.add_argument("--size", help="the screen, WxH (x11: 3840x2160, wine: 1920x1080, wayland: both)")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=3, help="seconds after the start that are not counted")
    parser.add_argument("--saver", default=os.path.join(ROOT, "build", "bin", "rupomosaver"))
    parser.add_argument("--peers", default="rocks,noseguy,distort",
                        help="x11: contenders beside the saver, by name: rocks, noseguy, distort, idle, idle-before, bare, "
                             "server-sprites, server-sprites-clip, twin")
    parser.add_argument("--bare-client", default=os.path.join(ROOT, "build", "bin", "bench_bare_client"))
    parser.add_argument("--server-sprites", default=os.path.join(ROOT, "build", "bin", "bench_server_sprites"))
    parser.add_argument("--bare-wayland-client", default=os.path.join(ROOT, "build", "bin", "bench_bare_wayland_client"))
    parser.add_argument("--renderer", default=os.path.join(ROOT, "build", "bin", "rupomosaver-render"))
    parser.add_argument("--per-character", action="store_true",
                        help="x11 with idle among the peers: the saver's cost per character-second")
    parser.add_argument("--linux", action="store_true", help="wine: the Linux saver beside it")
    parser.add_argument("--scr", default=os.path.join(ROOT, "build-win", "RupomoSaver.scr"))
    parser.add_argument("--repeat", type=int, default=1, help="run it this many times and print the medians")
    parser.add_argument("--before", help="an older build to run beside (rupomosaver, or RupomoSaver.scr)")
    args = parser.parse_args()
    # Ended from outside, it still stops what it started (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    tools = {"x11": [], "wine": ["wine", "wineserver"], "wayland": ["sway", "swaymsg", "setpriv"]}[args.mode]
    for tool in ["Xvfb"] + tools:
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    if args.mode == "wayland":
        for size in [args.size] if args.size else ["1920x1080", "3840x2160"]:
            runs = []
            for _ in range(args.repeat):
                names, results = run_wayland(args, size)
                runs.append(results)
            report_medians(names, runs, args.seconds, "server ms", split=True)
        return
    args.size = args.size or ("3840x2160" if args.mode == "x11" else "1920x1080")
    runs = []
    for _ in range(args.repeat):
        names, results = (run_x11 if args.mode == "x11" else run_wine)(args)
        runs.append(results)
    report_medians(names, runs, args.seconds)
    if args.per_character and "idle" in names:
        # The saver's ticks that were measured, at its 30 ms interval.
        first, last = int(args.warmup * 1000 / 30), int((args.warmup + args.seconds) * 1000 / 30)
        characters = mean_characters(args.renderer, args.size, first, last)
        idle = names.index("idle")
        extra = statistics.median((run[0][0] + run[0][1]) - (run[idle][0] + run[idle][1]) for run in runs)
        print(f"Characters on the screen in those ticks (renderer's trace): {characters:.1f} on average")
        if characters:
            print(f"Saver with its X server, less the idle saver with its X server: {extra:g} ms, "
                  f"{extra / (characters * args.seconds):.2f} ms per character-second")


if __name__ == "__main__":
    main()
