"""A Wine desktop for one test: its own virtual X display, its own Wine prefix
copied from a template booted once per test run, the program copied into the
prefix's C: drive, and the tools to drive it (xdotool), look at it (xwd) and
ask Windows about it (the cross-built WineTestHelper.exe).
"""
import array
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

SKIP = 77


class Skip(Exception):
    """The case cannot run here (no program built, no Wine)."""


class WaitTimeout(AssertionError):
    """A condition the case waited for did not come true in time."""


class Screenshot:
    """The X root window's pixels as 0xRRGGBB integers, rows top-down."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    @staticmethod
    def from_xwd(data):
        (header_size, _version, _format, _depth, width, height, _xoffset, byte_order, _unit,
         _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
         blue_mask, _bits_rgb, _entries, colours) = struct.unpack_from(">20I", data, 0)
        # 24 bits a pixel where windows of several visuals share the screen
        # (xwd then reads each one and packs the result so).
        if bits_per_pixel not in (24, 32):
            raise RuntimeError(f"xwd: {bits_per_pixel} bits per pixel is not read here")
        offset = header_size + colours * 12
        if bits_per_pixel == 32 and (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF):
            # The usual layout, read whole rows at a time: decoding pixel by
            # pixel in Python took a second a screenshot.
            rows = array.array("I")
            for y in range(height):
                start = offset + y * bytes_per_line
                rows.frombytes(data[start:start + width * 4])
            if (byte_order == 0) != (sys.byteorder == "little"):
                rows.byteswap()
            return Screenshot(width, height, [value & 0xFFFFFF for value in rows])
        order = "<" if byte_order == 0 else ">"
        shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]
        pixels = []
        for y in range(height):
            start = offset + y * bytes_per_line
            if bits_per_pixel == 32:
                row = struct.unpack_from(f"{order}{width}I", data, start)
            else:
                row = [int.from_bytes(data[i:i + 3], "little" if order == "<" else "big")
                       for i in range(start, start + width * 3, 3)]
            for value in row:
                r, g, b = ((value & mask) >> shift for mask, shift in shifts)
                pixels.append((r << 16) | (g << 8) | b)
        return Screenshot(width, height, pixels)

    # 0xRRGGBB as a native 32-bit integer is these bytes in memory.
    RAW_MODE = "BGRX" if sys.byteorder == "little" else "XRGB"

    def write_png(self, path):
        """As an 8-bit RGB PNG (the renderer's desktop picture)."""
        data = array.array("I", self.pixels).tobytes()
        Image.frombytes("RGB", (self.width, self.height), data, "raw", self.RAW_MODE).save(path)

    @staticmethod
    def read_png(path):
        """A PNG file's pixels (the renderer's frames)."""
        with Image.open(path) as image:
            rgb = image.convert("RGB")
            pixels = array.array("I")
            pixels.frombytes(rgb.tobytes("raw", Screenshot.RAW_MODE))
            return Screenshot(rgb.width, rgb.height, pixels.tolist())


def find_built(build, names):
    for name in names:
        path = os.path.join(build, name)
        if os.path.isfile(path):
            return path
    return None


def start_display(width, height):
    """Xvfb on a free display number: (process, ":N"). Without GLX: the
    program draws with GDI, and loading OpenGL's software renderer doubled the
    server's start-up."""
    return start_server(["Xvfb", "-screen", "0", f"{width}x{height}x24", "-extension", "GLX"])


def start_monitors(host, monitors, width, height):
    """Xephyr inside the display host, showing monitors Xinerama screens of
    width x height side by side: (process, ":N"). Xvfb's RandR offers one
    monitor only; Wine asks RandR first, so it is off here."""
    screens = []
    for _ in range(monitors):
        screens += ["-screen", f"{width}x{height}"]
    return start_server(["Xephyr", "+xinerama", "-extension", "RANDR", *screens], {"DISPLAY": host})


def start_server(command, env=None):
    """An X server that picks a free display number itself."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [command[0], "-displayfd", str(write_end), *command[1:], "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=dict(os.environ, **(env or {})))
    os.close(write_end)
    try:
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
            if not ready:
                raise RuntimeError(f"{command[0]} did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError(f"{command[0]} ended at start")
            number += chunk
    except BaseException:
        stop_display(server)
        raise
    finally:
        os.close(read_end)
    return server, ":" + number.decode().strip()


def stop_display(xvfb):
    xvfb.terminate()
    try:
        xvfb.wait(timeout=10)
    except subprocess.TimeoutExpired:
        xvfb.kill()


def check_tools():
    for tool in ("wine", "wineserver", "Xvfb", "xdotool", "xwd", "localedef"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")


def wine_env(display, prefix, locales, locale):
    env = dict(os.environ)
    env.update({
        # Wine takes the system's locale from LANG, and the character set of
        # file names and arguments from the C library, which needs the locale
        # built (make_template builds it, for this run only).
        "LOCPATH": locales,
        "LANG": locale,
        "LC_ALL": locale,
        "DISPLAY": display,
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        # No Mono or Gecko installer during the first start, no menu entries
        # made for the desktop each start, and no USB or HID drivers, whose
        # device host polls all the time (the cases use only X11's input).
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d;wineusb.sys,winebus.sys,winehid.sys=d",
    })
    env.pop("WINESERVER", None)
    return env


def set_registry(env, key, name, kind, value):
    subprocess.run(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)


UNUSED_SERVICES = ("PlugPlay", "NDIS", "nsiproxy", "Eventlog")


def build_locales(folder, locales):
    """folder/LOCALE for each locale, built with localedef where missing. The
    folder may be shared with the other test programs of the run
    (RUPOMO_TEST_LOCALES, as tests/x11/support/TestLocales.cpp builds them):
    one builds under a lock while the others wait, and each locale is built
    aside and renamed into place."""
    def built(locale):
        return os.path.isfile(os.path.join(folder, locale, "LC_MESSAGES", "SYS_LC_MESSAGES"))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for locale in locales:
            if built(locale):
                continue
            language, _, charset = locale.partition(".")
            scratch = tempfile.mkdtemp(prefix=".building-", dir=folder)
            try:
                subprocess.run(["localedef", "-i", language, "-c", "-f", charset or "UTF-8",
                                os.path.join(scratch, locale)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=120)
                if os.path.isfile(os.path.join(scratch, locale, "LC_MESSAGES", "SYS_LC_MESSAGES")):
                    os.rename(os.path.join(scratch, locale), os.path.join(folder, locale))
            finally:
                shutil.rmtree(scratch, ignore_errors=True)
            if not built(locale):
                raise Skip(f"the locale {locale} cannot be built (package locales missing?)")


def make_template(folder, locales):
    """Builds the locales and boots the Wine prefix that every desktop of a
    test run copies: the first start of a prefix takes most of a case's time,
    so it is done once. folder/locales holds the locales, folder/prefix the
    prefix; folder/made-for, written last, the locales and the stopped
    services it was made for."""
    check_tools()
    folder = os.path.abspath(folder)  # Wine takes no relative prefix
    made_for = os.path.join(folder, "made-for")
    made_for_text = "\n".join(locales + ["services stopped: " + " ".join(UNUSED_SERVICES)])
    if os.path.isfile(made_for):
        with open(made_for) as f:
            if f.read() == made_for_text:
                return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    locale_folder = os.path.join(folder, "locales")
    shared = os.environ.get("RUPOMO_TEST_LOCALES")
    if shared:
        os.makedirs(shared, exist_ok=True)
        os.symlink(os.path.abspath(shared), locale_folder)
    build_locales(locale_folder, locales)
    xvfb, display = start_display(800, 600)
    try:
        env = wine_env(display, os.path.join(folder, "prefix"), locale_folder, locales[0])
        boot = subprocess.run(["wine", "wineboot", "--init"], env=dict(env, WINEDEBUG="err+all"),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
        if boot.returncode != 0:
            said = boot.stdout.decode("utf-8", "replace").splitlines()[-30:]
            raise RuntimeError(f"wineboot --init ended with {boot.returncode}:\n" + "\n".join(said))
        # Without a window manager, Wine draws the frames itself, close box
        # included.
        set_registry(env, "HKCU\\Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N")
        # The services every start of a copy would start and no case uses
        # (devices, networking, the event log) stay stopped.
        for service in UNUSED_SERVICES:
            set_registry(env, f"HKLM\\System\\CurrentControlSet\\Services\\{service}", "Start", "REG_DWORD", "4")
        # The registry reaches its files when the server ends; the copies
        # are taken from those files.
        subprocess.run(["wineserver", "-w"], env=env, timeout=120)
    finally:
        stop_display(xvfb)
    with open(made_for, "w") as f:
        f.write(made_for_text)


# Wine only reads the programs and libraries of a prefix: a copy shares those
# with the template through hard links, and copies the rest (the registry, the
# .ini files), which Wine may write in place.
SHARED_SUFFIXES = (".dll", ".exe", ".drv", ".sys", ".nls", ".ocx", ".acm", ".cpl", ".tlb", ".ds")


def copy_prefix(template, target):
    def copy(source, destination):
        if source.lower().endswith(SHARED_SUFFIXES):
            try:
                os.link(source, destination)
                return
            except OSError:  # another file system: copied, then
                pass
        shutil.copy2(source, destination)
    shutil.copytree(template, target, symlinks=True, copy_function=copy)


# The line that ends each answer of the serving helper: its exit status.
ANSWER_END = re.compile(rb"^\x04 (-?\d+)\n", re.MULTILINE)


class WineDesktop:
    """One X display and one Wine prefix, a copy of the template's; everything
    is removed on exit. Without a template, one is made for this desktop."""

    def __init__(self, build, template=None, width=800, height=600, locale="ja_JP.UTF-8", dpi=None, monitors=1):
        self.program = find_built(build, ["RupomoSaver.scr", "bin/RupomoSaver.scr"])
        self.helper = find_built(build, ["bin/WineTestHelper.exe", "tests/win32/WineTestHelper.exe"])
        if self.program is None or self.helper is None:
            raise Skip(f"{build} has no RupomoSaver.scr or WineTestHelper.exe: run scripts/build-win.sh")
        check_tools()
        if monitors > 1 and shutil.which("Xephyr") is None:
            raise Skip("Xephyr is not installed")
        self.template = template
        # Several monitors side by side, each width x height.
        self.monitors = monitors
        self.width = width * monitors
        self.height = height
        self.monitor_width = width
        self.nested = None
        self.locale = locale
        self.dpi = dpi
        self.folder = None
        self.xvfb = None
        self.env = None
        self.started = []
        self.serving = None

    # --- set-up and tear-down -------------------------------------------------

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="rupomo-wine-")
        try:
            if self.template is None:
                self.template = os.path.join(self.folder, "template")
                make_template(self.template, [self.locale])
            if not os.path.isdir(os.path.join(self.template, "prefix")):
                raise Skip(f"no template prefix in {self.template} (see win32.prepare)")
            if not os.path.isdir(os.path.join(self.template, "locales", self.locale)):
                raise RuntimeError(f"the template {self.template} lacks the locale {self.locale}")
            prefix = os.path.join(self.folder, "prefix")
            # A copy is a prefix of its own: the wineserver of a prefix is
            # found by the folder's inode, so every copy gets its own server.
            copy_prefix(os.path.join(self.template, "prefix"), prefix)
            if self.monitors > 1:
                self.xvfb, host = start_display(self.width + 64, self.height + 64)
                self.nested, self.display = start_monitors(host, self.monitors, self.monitor_width, self.height)
            else:
                self.xvfb, self.display = start_display(self.width, self.height)
            self.env = wine_env(self.display, prefix, os.path.join(self.template, "locales"), self.locale)
            if self.dpi is not None:
                self.registry("HKCU\\Control Panel\\Desktop", "LogPixels", "REG_DWORD", str(self.dpi))
                # Processes read the DPI when they start: the desktop process
                # that reg started ends with the server, before the program.
                subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in self.started:
            if process.poll() is None:
                process.kill()
        if self.env is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        if self.nested is not None:
            stop_display(self.nested)
        if self.xvfb is not None:
            stop_display(self.xvfb)
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def registry(self, key, name, kind, value):
        set_registry(self.env, key, name, kind, value)

    # --- the program ----------------------------------------------------------

    def drive_c(self, *parts):
        return os.path.join(self.env["WINEPREFIX"], "drive_c", *parts)

    def install(self, folder="RupomoSaver"):
        """Copies the program to C:\\<folder>\\ and returns its Windows path."""
        os.makedirs(self.drive_c(folder), exist_ok=True)
        shutil.copy(self.program, self.drive_c(folder, "RupomoSaver.scr"))
        self.installed = folder
        return f"C:\\{folder}\\RupomoSaver.scr"

    def ini_path(self):
        """The settings file beside the installed program, on the Linux side."""
        return self.drive_c(self.installed, "RupomoSaver.INI")

    def ini_windows_path(self):
        return f"C:\\{self.installed}\\RupomoSaver.INI"

    def program_path(self):
        """The installed program's Windows path."""
        return f"C:\\{self.installed}\\RupomoSaver.scr"

    def start(self, args, extra_env=None, program=None):
        """Starts the installed program, or the same file by another path (program)."""
        env = dict(self.env, **(extra_env or {}))
        process = subprocess.Popen(["wine", program or self.program_path(), *args], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.started.append(process)
        return process

    def run(self, args, timeout=60, extra_env=None):
        """Runs the program to its end: (exit code, seconds, stderr text)."""
        begin = time.time()
        process = self.start(args, extra_env)
        _, err = process.communicate(timeout=timeout)
        return process.returncode, time.time() - begin, err.decode("utf-8", "replace")

    # --- looking and driving --------------------------------------------------

    def helper_run(self, *args, timeout=120):
        """(exit status, output) of one of the helper's questions. One helper
        answers them all for the desktop's life: a Wine process started for
        each would cost a second of CPU."""
        helper = self.serving_helper()
        helper.stdin.write(("\t".join(args) + "\n").encode("utf-8"))
        helper.stdin.flush()
        deadline = time.time() + timeout
        while True:
            end = ANSWER_END.search(helper.answer)
            if end is not None:
                output, status = helper.answer[:end.start()], int(end.group(1))
                helper.answer = helper.answer[end.end():]
                return status, output.decode("utf-8", "replace")
            left = deadline - time.time()
            if left <= 0:
                raise WaitTimeout(f"the helper did not answer {args[0]} within {timeout} s")
            if select.select([helper.stdout], [], [], left)[0]:
                chunk = os.read(helper.stdout.fileno(), 65536)
                if not chunk:
                    raise RuntimeError(f"the helper ended while asked {args[0]}: {self.helper_failure(helper)}")
                helper.answer += chunk

    def serving_helper(self):
        """The helper that answers questions, started anew when it has ended
        (a case may stop the Wine server) or the desktop's environment changed."""
        helper = self.serving
        if helper is not None and (helper.poll() is not None or helper.env_seen != self.env):
            helper.kill()
            helper.wait()
            helper = None
        if helper is None:
            helper = self.start_helper("serve", stdin=subprocess.PIPE)
            helper.env_seen = dict(self.env)
            helper.answer = b""
            self.serving = helper
        return helper

    def start_helper(self, *args, stdin=None):
        # Its errors go to a file, which helper_failure shows if it ends early.
        log = tempfile.NamedTemporaryFile(prefix="helper-", suffix=".log", dir=self.folder, delete=False)
        with log:
            process = subprocess.Popen(["wine", self.helper, *args], env=self.env, stdin=stdin,
                                       stdout=subprocess.PIPE, stderr=log)
        process.error_log = log.name
        self.started.append(process)
        return process

    @staticmethod
    def helper_failure(process):
        """Why a helper said nothing: whether it ended, with what status, and its last errors."""
        try:
            status = process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            return "the helper is still running but said nothing"
        with open(process.error_log, errors="replace") as errors:
            tail = "".join(errors.readlines()[-20:])
        return f"the helper ended with status {status}; its errors:\n{tail}"

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=60)

    def screenshot(self):
        data = subprocess.run(["xwd", "-root", "-silent"], env=self.env, stdout=subprocess.PIPE,
                              check=True, timeout=60).stdout
        return Screenshot.from_xwd(data)

    def wait_for(self, condition, seconds, what):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.2)
        raise WaitTimeout(f"timed out waiting for {what}")
