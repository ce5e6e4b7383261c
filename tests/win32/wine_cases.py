#!/usr/bin/env python3
"""The Windows program under Wine, one case per run:

    wine_cases.py --list
    wine_cases.py [--build BUILD_WIN] --template DIR --prepare
    wine_cases.py --build BUILD_WIN [--template DIR] [--render RENDER_TOOL] CASE

--prepare brings BUILD_WIN (if given) up to date and boots the template Wine
prefix in DIR, unless an earlier --prepare made it; CTest runs it once before
the cases, which copy it. Without --template a case boots a prefix of its own.
Each case gets its own X display and its own prefix (wine_session.py). Exit
code 0 passes, 1 fails, 77 skips (no Windows build yet).

To add a case, write a function here decorated with @case(...): CMake asks
this file for its cases (--list) and registers each as the CTest test
win32.<function name>, labelled wine.
"""
import argparse
import glob
import os
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import time
import traceback

from wine_session import SKIP, Skip, WaitTimeout, WineDesktop, find_built, make_template

TITLE = "ルポモセーバー"
DIALOG_CAPTION = "ルポモセーバーの設定"
# The texts under any other language than Japanese.
ENGLISH_TITLE = "RupomoSaver"
ENGLISH_DIALOG_CAPTION = "RupomoSaver Settings"
SAVER_CLASS = "RupomoSaverScreen"

SECTION = bytes.fromhex("838B837C8382835A815B836F815B82CC8FEE95F1")  # ルポモセーバーの情報
FREQUENCY_KEY = bytes.fromhex("8F6F8CBB95709378")  # 出現頻度


def ini_bytes(interval, frequency):
    """The settings file as the program writes it from nothing."""
    return (b"[" + SECTION + b"]\r\nINTERVAL=" + str(interval).encode() + b"\r\n" + FREQUENCY_KEY +
            b"=" + str(frequency).encode() + b"\r\n")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


# --- reading the helper's output ---------------------------------------------

def parse_line(line):
    """'kind key=value ... text=free text' -> (kind, {key: value})."""
    head, _, text = line.partition(" text=")
    words = head.split()
    fields = {"text": text}
    for word in words[1:]:
        key, _, value = word.partition("=")
        fields[key] = value
    return words[0] if words else "", fields


def rect(value):
    return tuple(int(v) for v in value.split(","))


def top_windows(desk):
    _, out = desk.helper_run("windows")
    return [fields for kind, fields in map(parse_line, out.splitlines()) if kind == "top"]


def saver_windows(desk):
    return [w for w in top_windows(desk) if w["class"] == SAVER_CLASS]


DIALOG_NAMES = ["GroupBox1", "Edit1", "scb1", "GroupBox2", "Edit2", "scb2", "btnOK", "btnCancel", "btnDefault"]
DIALOG_CLASSES = ["Button", "Edit", "ScrollBar", "Button", "Edit", "ScrollBar", "Button", "Button", "Button"]


def dialog_state(desk, wait=20):
    """The dialog window and its controls by component name, or None."""
    code, out = desk.helper_run("dialog", str(wait))
    if code != 0:
        return None
    window = None
    controls = []
    for kind, fields in map(parse_line, out.splitlines()):
        if kind == "window":
            window = fields
        elif kind == "control":
            controls.append(fields)
    check_equal([c["class"] for c in controls], DIALOG_CLASSES, "dialog controls in tab order")
    state = dict(zip(DIALOG_NAMES, controls))
    state["window"] = window
    return state


def values(state):
    """(Edit1 text, scb1 position, Edit2 text, scb2 position)."""
    return (state["Edit1"]["text"], int(state["scb1"]["pos"]), state["Edit2"]["text"], int(state["scb2"]["pos"]))


def focused_control(state):
    return next((name for name in DIALOG_NAMES if state[name]["focus"] == "1"), None)


# The input sent to the dialog is handled in order: once the state shows the
# effect of the last key or click, every earlier one has been handled too.
def wait_for_dialog(desk, condition, what, seconds=30):
    """The dialog's state once condition(state) holds."""
    seen = []

    def ready():
        state = dialog_state(desk, 1)
        seen[:] = [state]
        return state if state is not None and condition(state) else None
    try:
        return desk.wait_for(ready, seconds, what)
    except WaitTimeout:
        last = seen[0] if seen else None
        shown = (values(last), focused_control(last)) if last else "no dialog"
        raise AssertionError(f"timed out waiting for {what}; the dialog shows {shown}") from None


def wait_for_values(desk, expected, what, part=slice(None)):
    """The state once the values (or the part of them) are as expected and no drag is going on."""
    return wait_for_dialog(desk, lambda state: values(state)[part] == expected and state["window"]["capture"] == "0",
                           f"{expected} {what}")


def click(desk, control, fx=0.5, fy=0.5):
    left, top, right, bottom = rect(control["screen"])
    x = int(left + (right - left) * fx)
    y = int(top + (bottom - top) * fy)
    desk.xdotool("mousemove", str(x), str(y), "click", "1")


def click_scroll_arrow(desk, bar, side):
    left, top, right, bottom = rect(bar["screen"])
    x = left + 4 if side == "left" else right - 5
    desk.xdotool("mousemove", str(x), str((top + bottom) // 2), "click", "1")


def thumb_centre(bar):
    left, top, right, bottom = rect(bar["screen"])
    arrow = min(int(bar["arrow"]), (right - left) // 2)
    thumb = int(bar["thumb"])
    lo, hi, pos = int(bar["min"]), int(bar["max"]), int(bar["pos"])
    track = right - left - 2 * arrow - thumb
    x = left + arrow + (track * (pos - lo)) // max(1, hi - lo) + thumb // 2
    return x, (top + bottom) // 2


def drag_thumb(desk, bar, to_x):
    """Drags the thumb; the caller waits for the drag's end (wait_for_values)."""
    x, y = thumb_centre(bar)
    desk.xdotool("mousemove", str(x), str(y), "mousedown", "1")
    wait_for_dialog(desk, lambda state: state["window"]["capture"] == "1", "the scroll bar to take the mouse")
    steps = 6
    for i in range(1, steps + 1):
        desk.xdotool("mousemove", str(x + (to_x - x) * i // steps), str(y))
    desk.xdotool("mouseup", "1")


def key(desk, *keys):
    desk.xdotool("key", "--delay", "80", *keys)


def type_text(desk, text):
    desk.xdotool("type", "--delay", "120", text)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


# --- starting and ending the program --------------------------------------------

def focused_window_name(desk):
    result = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], env=desk.env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    return result.stdout.decode("utf-8", "replace").strip()


def wait_for_keyboard(desk, caption, process):
    """Keys typed now reach the window: it has the X input focus."""
    desk.wait_for(lambda: focused_window_name(desk) == caption or process.poll() is not None, 60,
                  f"the keyboard focus on {caption}")
    check(process.poll() is None, f"the program ended at start with exit code {process.returncode}")


def start_saver(desk, args=("/s",), program=None):
    process = desk.start(list(args), program=program)
    desk.wait_for(lambda: saver_windows(desk) or process.poll() is not None, 60, "the saver window")
    wait_for_keyboard(desk, "RupomoSaver", process)
    return process


def end_with_key(desk, process):
    key(desk, "space")
    code = process.wait(timeout=60)
    check_equal(code, 0, "exit code after a key")


def start_dialog(desk, args=(), program=None, caption=DIALOG_CAPTION):
    process = desk.start(list(args), program=program)
    state = dialog_state(desk, wait=60)
    check(state is not None, "the settings dialog did not appear")
    wait_for_keyboard(desk, caption, process)
    return process, state


def finish(process, what):
    code = process.wait(timeout=60)
    check_equal(code, 0, f"exit code after {what}")


# Runs that leave no window behind: Wine reports every window created while
# the "win" debug channel is on. The desktop process was started beforehand
# (by the helper), so what is reported here is the program's own doing.
WINDOW_TRACE = {"WINEDEBUG": "-all,+win"}


def created_windows(trace):
    return [line for line in trace.splitlines() if "WIN_CreateWindowEx" in line]


# --- the cases ------------------------------------------------------------------

CASES = {}


def case(locale="ja_JP.UTF-8", **desk_options):
    def register(function):
        CASES[function.__name__] = (function, dict(desk_options, locale=locale))
        return function
    return register


@case()
def preview_exits_without_window(desk, args):
    desk.install()
    top_windows(desk)  # starts the Wine desktop first
    for switch in (["/p", "123"], ["-P", "4567"], ["/p:123"], ["/p"]):
        code, seconds, trace = desk.run(switch, extra_env=WINDOW_TRACE)
        check_equal(code, 0, f"exit code of {switch}")
        check_equal(created_windows(trace), [], f"windows created by {switch}")
        print(f"{' '.join(switch)}: exit 0 after {seconds:.2f} s, no window")
    check(not os.path.exists(desk.ini_path()), "preview wrote a settings file")


@case(locale="en_US.UTF-8")
def password_notice(desk, args):
    password_notice_in(desk, ENGLISH_TITLE, "Passwords are not supported.")


@case()
def password_notice_in_japanese(desk, args):
    password_notice_in(desk, TITLE, "パスワードは使えません。")


def password_notice_in(desk, title, text):
    """The notice in the user's interface language."""
    desk.install()
    process = desk.start(["/a", "123"])
    code, out = desk.helper_run("msgbox", title, "60")
    check_equal(code, 0, f"a message box captioned {title}")
    lines = [parse_line(line) for line in out.splitlines()]
    window = next(fields for kind, fields in lines if kind == "window")
    controls = [fields for kind, fields in lines if kind == "control" and fields["visible"] == "1"]
    check_equal(window["text"], title, "caption")
    buttons = [c for c in controls if c["class"] == "Button"]
    check_equal([b["text"] for b in buttons], ["OK"], "buttons")
    texts = [c["text"] for c in controls if c["class"] == "Static" and c["text"]]
    check(text in texts, f"the notice's text, got {texts!r}")
    icons = [c for c in controls if c.get("icon") == "1"]
    check_equal(icons, [], "icons shown")
    check(process.poll() is None, "the program ended before OK")
    click(desk, buttons[0])
    finish(process, "OK")
    check(not os.path.exists(desk.ini_path()), "the password notice wrote a settings file")


@case()
def second_instance_exits_at_once(desk, args):
    desk.install()
    firsts = [
        (["/s"], lambda: saver_windows(desk) and focused_window_name(desk) == "RupomoSaver",
         lambda p: end_with_key(desk, p)),
        (["/c"], lambda: dialog_state(desk, 1) and focused_window_name(desk) == DIALOG_CAPTION,
         lambda p: (key(desk, "alt+F4"), finish(p, "the close box"))),
        (["/a", "1"], lambda: desk.helper_run("msgbox", TITLE, "1")[0] == 0 and focused_window_name(desk) == TITLE,
         lambda p: (key(desk, "Return"), finish(p, "OK"))),
    ]
    for first_args, shown, end in firsts:
        first = desk.start(first_args)
        desk.wait_for(shown, 60, f"the window of {first_args}")
        for second_args in (["/s"], ["/c"], []):
            code, seconds, trace = desk.run(second_args, extra_env=WINDOW_TRACE)
            check_equal(code, 0, f"exit code of {second_args} beside {first_args}")
            check_equal(created_windows(trace), [], f"windows created by {second_args} beside {first_args}")
            check(first.poll() is None, f"{first_args} ended when {second_args} started")
            print(f"{second_args} beside {first_args}: exit 0 after {seconds:.2f} s, no window")
        end(first)
    # A saver whose window the system refuses says why in its box and ends
    # with 1, holding nothing: the next start works.
    refusing = desk.start_helper("refuse-windows", stdin=subprocess.PIPE)
    line = read_line(refusing, 60)
    if line != "refusing":
        raise AssertionError(f"the helper's hook: got {line!r}; " + desk.helper_failure(refusing))
    refused = desk.start(["/s"])
    code, out = desk.helper_run("msgbox", TITLE, "60")
    check_equal(code, 0, "a message box for the refused window")
    texts = [fields["text"] for kind, fields in map(parse_line, out.splitlines())
             if kind == "control" and fields.get("class") == "Static" and fields.get("text")]
    print(f"the box: {texts!r}")
    check(any(t.startswith("The saver window cannot be created: ") and len(t) > 36 for t in texts),
          f"the box names the reason, got {texts!r}")
    click(desk, next(fields for kind, fields in map(parse_line, out.splitlines())
                     if kind == "control" and fields.get("class") == "Button"))
    check_equal(refused.wait(timeout=60), 1, "exit code of the saver whose window was refused")
    refusing.stdin.write(b"\n")
    refusing.stdin.flush()
    check_equal(refusing.wait(timeout=30), 0, "the helper's end")
    # Once the first has ended, the next start works again.
    end_with_key(desk, start_saver(desk))


@case()
def saver_creates_settings_file(desk, args):
    desk.install()
    saver = start_saver(desk)
    window = saver_windows(desk)[0]
    check("rect" in window, "the saver window has a rectangle")
    check_equal(rect(window["rect"]), (0, 0, desk.width, desk.height), "saver window rectangle")
    check(int(window["exstyle"], 16) & 0x8, "the saver window is topmost (WS_EX_TOPMOST)")
    end_with_key(desk, saver)
    check_equal(read_file(desk.ini_path()), ini_bytes(30, 30), "settings file")
    code, out = desk.helper_run("ini-read", desk.ini_windows_path())
    check_equal(out.split(), ["INTERVAL=30", "FREQUENCY=30"], "GetPrivateProfileIntA of the file")


@case()
def saver_reads_system_written_settings(desk, args):
    # Values the saver accepts stay as the system wrote them: no repair, so
    # both were read as numbers (a value it failed to read would be 0 and
    # would be repaired to 30).
    desk.install()
    for interval, frequency in (("45", "60"), ("1", "5"), ("500", "101")):
        code, _ = desk.helper_run("ini-write", desk.ini_windows_path(), interval, frequency)
        check_equal(code, 0, "WritePrivateProfileStringA")
        written = read_file(desk.ini_path())
        end_with_key(desk, start_saver(desk))
        check_equal(read_file(desk.ini_path()), written, f"settings file after a run with {interval}, {frequency}")
        print(f"{interval}, {frequency}: left as written")


@case()
def saver_repairs_system_written_settings(desk, args):
    desk.install()
    for interval, frequency in (("0", "60"), ("1", "4"), ("-5", "50")):
        code, _ = desk.helper_run("ini-write", desk.ini_windows_path(), interval, frequency)
        check_equal(code, 0, "WritePrivateProfileStringA")
        end_with_key(desk, start_saver(desk))
        code, out = desk.helper_run("ini-read", desk.ini_windows_path())
        check_equal(out.split(), ["INTERVAL=30", "FREQUENCY=30"], f"settings after {interval}, {frequency}")
        print(f"{interval}, {frequency}: repaired to 30, 30")


@case()
def saver_in_folder_with_japanese_name(desk, args):
    desk.install("ルポモ セーバー")
    end_with_key(desk, start_saver(desk, ["/S"]))
    check_equal(read_file(desk.ini_path()), ini_bytes(30, 30), "settings file beside the program")


@case()
def started_by_short_name_uses_the_long_names_settings(desk, args):
    # The system starts a saver by its 8.3 name: the settings that the dialog
    # (started by its long name) stored are the ones it reads and repairs.
    long_path = desk.install()
    code, out = desk.helper_run("short-path", long_path)
    check_equal(code, 0, "GetShortPathNameW")
    short_path = out.strip()
    check(short_path.upper() != long_path.upper() and "~" in short_path, f"no 8.3 name: {short_path}")
    print(f"short name: {short_path}")
    folder = os.path.dirname(desk.ini_path())

    process, state = start_dialog(desk)
    type_text(desk, "45")
    click(desk, wait_for_values(desk, ("45", 45), "after typing 45", slice(0, 2))["btnOK"])
    finish(process, "OK")
    check_equal(read_file(desk.ini_path()), ini_bytes(45, 30), "settings file after OK")

    end_with_key(desk, start_saver(desk, program=short_path))
    check_equal(sorted(os.listdir(folder)), ["RupomoSaver.INI", "RupomoSaver.scr"], "files after the saver")
    check_equal(read_file(desk.ini_path()), ini_bytes(45, 30), "settings file after the saver")
    process, state = start_dialog(desk, program=short_path)
    check_equal(values(state), ("45", 45, "30", 30), "the dialog started by the short name")
    click(desk, state["btnCancel"])
    finish(process, "Cancel")
    # A value the saver cannot use is repaired in the long name's file.
    desk.helper_run("ini-write", desk.ini_windows_path(), "0", "4")
    end_with_key(desk, start_saver(desk, program=short_path))
    check_equal(sorted(os.listdir(folder)), ["RupomoSaver.INI", "RupomoSaver.scr"], "files after the repair")
    code, out = desk.helper_run("ini-read", desk.ini_windows_path())
    check_equal(out.split(), ["INTERVAL=30", "FREQUENCY=30"], "the long name's file after the repair")


# The test picture of WineTestHelper.exe, pixel for pixel.
def pattern_at(x, y, inverted=False):
    r, g, b = (x * 3 + y) & 0xFF, (y * 5) & 0xFF, ((x ^ y) * 7) & 0xFF
    if inverted:
        r, g, b = 255 - r, 255 - g, 255 - b
    return (r << 16) | (g << 8) | b


FRAME_SIZES = {**{f: (48, 48) for f in range(1, 5)}, **{f: (64, 48) for f in range(5, 16)},
               **{f: (64, 64) for f in range(16, 28)}}
EFFECT_SIZE = (16, 16)


def read_trace(path, scale=1):
    """{tick: [(x, y, width, height), ...]} of the characters and effects drawn,
    in screen pixels: the trace's, times the scale."""
    ticks = {}
    current = None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "tick":
                current = ticks.setdefault(int(words[1]), [])
            elif words[0] == "C" and current is not None:
                x, y, _kind, _age, frame = map(int, words[1:6])
                if frame in FRAME_SIZES:
                    current.append(tuple(v * scale for v in (x, y) + FRAME_SIZES[frame]))
            elif words[0] == "E" and current is not None:
                x, y, frame = map(int, words[1:4])
                if frame != 0:
                    current.append(tuple(v * scale for v in (x, y) + EFFECT_SIZE))
    return ticks


def read_line(process, seconds):
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    return process.stdout.readline().decode().strip() if ready else ""


class SaverScreens:
    """The test picture before the saver, and screenshots while it runs."""

    def __init__(self, desk):
        self.desk = desk
        self.pattern = desk.start_helper("pattern")
        ready = read_line(self.pattern, 60)
        if ready != "ready":
            raise AssertionError(f"the test picture: expected 'ready', got {ready!r}; "
                                 + desk.helper_failure(self.pattern))
        self.before = desk.wait_for(self._pattern_shown, 30, "the test picture on the screen")

    def _pattern_shown(self):
        shot = self.desk.screenshot()
        wrong = [(x, y) for y in range(0, shot.height, 7) for x in range(0, shot.width, 5)
                 if shot.at(x, y) != pattern_at(x, y)]
        return None if wrong else shot

    def start_saver(self, program=None):
        saver = start_saver(self.desk, program=program)
        # The picture under the saver is inverted now: a screen that shows
        # the first picture shows the saver's snapshot.
        check_equal(read_line(self.pattern, 30), "covered", "the test picture under the saver, inverted")
        return saver

    def shot(self):
        taken = time.time()
        return self.desk.screenshot(), taken

    def first_sprites(self):
        """The first screenshot that shows the snapshot with a character or
        an effect on it."""
        def shown():
            shot, taken = self.shot()
            changed = len(changed_points(self.before, shot))
            return (shot, taken) if 0 < changed < len(shot.pixels) // 10 else None
        return self.desk.wait_for(shown, 30, "a character or effect on the saver's snapshot")


# The second screenshot is taken this long after the first: the timer's pace
# is measured over it.
PACE_SECONDS = {30: 1.5, 100: 3.0}


def changed_points(before, shot):
    width = before.width
    return [(i % width, i // width) for i, (a, b) in enumerate(zip(shot.pixels, before.pixels)) if a != b]


def check_snapshot_shown(desk, before, shot):
    changed = changed_points(before, shot)
    live = sum(1 for y in range(0, desk.height, 4) for x in range(0, desk.width, 4)
               if shot.at(x, y) == pattern_at(x, y, inverted=True))
    print(f"{len(changed)} of {len(shot.pixels)} pixels differ from the snapshot; "
          f"{live} sampled pixels show the desktop as it is now")
    check(len(changed) > 0, "no character or effect on the screen")
    check(len(changed) < len(shot.pixels) // 10, "the screen does not show the snapshot")
    check(live < 50, "the screen shows the live desktop, not the snapshot")
    return changed


class Renderer:
    """rupomosaver-render on the same desktop picture: the frames that the
    saver must show, tick by tick."""

    def __init__(self, desk, args, before, frequency=30, scale=1):
        if not args.render or not os.path.isfile(args.render):
            raise Skip("no rupomosaver-render to compare with")
        self.desk = desk
        self.tool = args.render
        self.frequency = frequency
        self.scale = scale
        self.desktop = os.path.join(desk.folder, "desktop.png")
        before.write_png(self.desktop)
        self.traced = 0
        self.trace = {}

    def _run(self, *options):
        subprocess.run([self.tool, "--desktop", self.desktop, "--frequency", str(self.frequency),
                        "--scale", str(self.scale), *options],
                       check=True, stdout=subprocess.DEVNULL, timeout=600)

    def boxes(self, ticks):
        if ticks > self.traced:
            path = os.path.join(self.desk.folder, f"trace-{self.frequency}.txt")
            self._run("--ticks", str(ticks), "--trace", path)
            self.trace = read_trace(path, self.scale)
            self.traced = ticks
        return self.trace

    def frame(self, tick):
        folder = os.path.join(self.desk.folder, f"frames-{self.frequency}-{tick}")
        os.makedirs(folder, exist_ok=True)
        self._run("--ticks", str(tick), "--png", folder, "--every", str(tick))
        from wine_session import Screenshot
        return Screenshot.read_png(os.path.join(folder, f"frame-{tick:06d}.png"))

    def matching_tick(self, before, shot, ticks=1500):
        """The tick whose frame the screenshot shows pixel for pixel, or None.

        The trace narrows the search to ticks whose sprites cover every
        changed pixel; those frames are then rendered and compared whole,
        earliest first, all of them: how many ticks pass the narrowing
        depends on the sprites, and a busy machine makes the saver's pace
        uneven, so the right one can come well after the first few."""
        points = changed_points(before, shot)
        probe = points[::max(1, len(points) // 64)]

        def inside(boxes, x, y):
            return any(bx <= x < bx + bw and by <= y < by + bh for bx, by, bw, bh in boxes)

        candidates = [tick for tick, boxes in sorted(self.boxes(ticks).items())
                      if all(inside(boxes, x, y) for x, y in probe) and all(inside(boxes, x, y) for x, y in points)]
        for tick in candidates:
            frame = self.frame(tick)
            if frame.pixels == shot.pixels:
                return tick
        return None


@case()
def saver_covers_screen_with_snapshot_and_sprites(desk, args):
    desk.install()
    screens = SaverScreens(desk)
    saver = screens.start_saver()
    first, first_time = screens.first_sprites()
    time.sleep(PACE_SECONDS[30])
    second, second_time = screens.shot()
    end_with_key(desk, saver)
    check_snapshot_shown(desk, screens.before, first)
    check_snapshot_shown(desk, screens.before, second)
    # The window under the saver is visible again (or was never hidden).
    check(any(w["class"] == "RupomoTestPattern" for w in top_windows(desk)),
          "the window under the saver is not visible after it ended")

    renderer = Renderer(desk, args, screens.before)
    ticks = [renderer.matching_tick(screens.before, shot) for shot in (first, second)]
    print(f"the screenshots are the renderer's frames of ticks {ticks}")
    check(None not in ticks, "a screenshot is no frame of the renderer")
    check(ticks[0] < ticks[1], "the second screenshot is not later than the first")
    rate = (ticks[1] - ticks[0]) / (second_time - first_time)
    print(f"{rate:.1f} ticks per second with the interval of 30 ms")
    check(rate <= 1000 / 30 * 1.2, "the timer runs faster than its interval")


@case(dpi=192)
def saver_draws_characters_twice_as_large_at_192_dpi(desk, args):
    # The primary monitor's 192 DPI is a scale of 2: the renderer's frames
    # at --scale 2, on the same desktop, are what the screen shows.
    desk.install()
    screens = SaverScreens(desk)
    saver = screens.start_saver()
    shot, _ = screens.first_sprites()
    end_with_key(desk, saver)
    tick = Renderer(desk, args, screens.before, scale=2).matching_tick(screens.before, shot)
    print(f"the screenshot is the frame of tick {tick} at scale 2")
    check(tick is not None, "the screenshot is no frame of the renderer at scale 2")


# The settings' preview: WineTestHelper's window and the blocks it puts on
# the screen (helpers/WineTestHelper.cpp, "preview"). What the preview draws
# is not looked for on the screen: Wine (8.0) shows nothing that a process
# draws into a window of another process, its child windows included. The
# backend's unit test AGivenWindowFillsItsParentShowsItsFramesAndEndsWithIt
# checks the drawing with a parent of the same process.
PREVIEW_RECT = (320, 240, 320 + 152, 240 + 112)
WS_CHILD, WS_DISABLED, WS_VISIBLE = 0x40000000, 0x08000000, 0x10000000


def preview_children(helper):
    helper.stdin.write(b"children\n")
    helper.stdin.flush()
    children = []
    # Read whole answers, line by line: the helper always ends one with "end"
    # (and ends its output when it ends).
    for line in iter(helper.stdout.readline, b""):
        if line.strip() == b"end":
            break
        children.append(parse_line(line.decode().strip())[1])
    return children


@case()
def preview_fills_the_given_window_and_ends_with_it(desk, args):
    desk.install()
    helper = desk.start_helper("preview", stdin=subprocess.PIPE)
    line = read_line(helper, 60)
    # Asked only on failure: it waits for the helper to end.
    if not line.startswith("preview "):
        raise AssertionError(f"the preview window: got {line!r}; " + desk.helper_failure(helper))
    window = line.split()[1]
    left, top, right, bottom = PREVIEW_RECT
    before = desk.wait_for(lambda: (lambda shot: shot if shot.at(left + 5, top + 5) == 0x808080 else None)(
        desk.screenshot()), 30, "the preview window on the screen")

    preview = desk.start(["/p", window])

    def child():
        found = [c for c in preview_children(helper) if c.get("class") == SAVER_CLASS]
        return found[0] if found and int(found[0]["style"], 16) & WS_VISIBLE else None
    shown = desk.wait_for(lambda: preview.poll() is None and child(), 30, "the preview's window in the given one")
    style = int(shown["style"], 16)
    check_equal(rect(shown["client"]), (0, 0, 152, 112), "the preview's place in the given window")
    check(style & WS_CHILD and style & WS_DISABLED, f"the preview is no disabled child: style {style:08x}")
    time.sleep(1)
    shot = desk.screenshot()
    outside = [(x, y) for y in range(desk.height) for x in range(desk.width)
               if not (left <= x < right and top <= y < bottom) and shot.at(x, y) != before.at(x, y)]
    check_equal(outside[:5], [], "pixels changed outside the preview")
    check(preview.poll() is None, "the preview ended by itself")

    helper.stdin.write(b"destroy\n")
    helper.stdin.flush()
    check_equal(helper.stdout.readline().decode().strip(), "destroyed", "the helper's answer")
    destroyed = time.time()
    code = preview.wait(timeout=30)
    seconds = time.time() - destroyed
    print(f"the preview ended {seconds:.2f} s after its window went, exit code {code}")
    check_equal(code, 0, "exit code of the preview")
    check(seconds < 1.0, f"the preview took {seconds:.2f} s to end")


@case(width=640, height=480, monitors=2)
def saver_covers_two_monitors(desk, args):
    # Two monitors side by side (Xinerama screens that Wine takes for
    # monitors): one window over both, showing the snapshot of both.
    desk.install()
    screens = SaverScreens(desk)
    saver = screens.start_saver()
    window = saver_windows(desk)[0]
    check_equal(rect(window["rect"]), (0, 0, desk.width, desk.height), "saver window rectangle")
    shot, _ = screens.first_sprites()
    end_with_key(desk, saver)
    changed = check_snapshot_shown(desk, screens.before, shot)
    print(f"{sum(1 for x, _ in changed if x >= desk.monitor_width)} changed pixels on the second monitor")
    tick = Renderer(desk, args, screens.before).matching_tick(screens.before, shot)
    print(f"the screenshot is the renderer's frame of tick {tick}")
    check(tick is not None, "the screenshot is no frame of the renderer")


@case()
def saver_runs_with_system_written_settings(desk, args):
    # The system's own WritePrivateProfileStringA writes an interval of
    # 100 ms and a frequency of 7. The frames on the screen are those of a
    # run with frequency 7 and no others, and the timer keeps the slower
    # pace.
    desk.install()
    code, _ = desk.helper_run("ini-write", desk.ini_windows_path(), "100", "7")
    check_equal(code, 0, "WritePrivateProfileStringA")
    written = read_file(desk.ini_path())
    screens = SaverScreens(desk)
    saver = screens.start_saver()
    first, first_time = screens.first_sprites()
    time.sleep(PACE_SECONDS[100])
    second, second_time = screens.shot()
    end_with_key(desk, saver)
    check_equal(read_file(desk.ini_path()), written, "settings file after the run")
    check_snapshot_shown(desk, screens.before, first)

    ticks = [Renderer(desk, args, screens.before, frequency=7).matching_tick(screens.before, shot, 600)
             for shot in (first, second)]
    print(f"with frequency 7 the screenshots are the frames of ticks {ticks}")
    check(None not in ticks, "a screenshot is no frame of a run with frequency 7")
    # The second screenshot, some ticks in: at the first few the two
    # frequencies can still agree.
    default = Renderer(desk, args, screens.before, frequency=30).matching_tick(screens.before, second, 600)
    check_equal(default, None, "a frame of a run with frequency 30 that matches")
    rate = (ticks[1] - ticks[0]) / (second_time - first_time)
    print(f"{rate:.1f} ticks per second with the interval of 100 ms")
    check(0 < rate <= 1000 / 100 * 1.2, "the timer does not keep the interval of 100 ms")


@case(desktop=False)
def program_file_is_self_contained(build, args):
    """One file that imports only system DLLs and carries its resources."""
    program = find_built(build, ["RupomoSaver.scr", "bin/RupomoSaver.scr"])
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    windres = shutil.which("x86_64-w64-mingw32-windres")
    if program is None or objdump is None or windres is None:
        raise Skip("no program built, or no MinGW-w64 tools")
    headers = subprocess.run([objdump, "-p", program], stdout=subprocess.PIPE, check=True).stdout.decode()
    imports = sorted(set(name.upper() for name in re.findall(r"DLL Name: (\S+)", headers)))
    print(f"imports: {', '.join(imports)}")
    # SHELL32 and OLE32 name and free the user's AppData folder.
    check(set(imports) <= {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL", "SHELL32.DLL", "OLE32.DLL"},
          f"imports beyond the system's own DLLs: {imports}")
    check("Subsystem\t\t00000002" in headers, "not a GUI program (subsystem 2)")
    resources = subprocess.run([windres, "-i", program, "-O", "rc"], stdout=subprocess.PIPE,
                               check=True).stdout.decode("utf-8", "replace")
    for entry in ('"EFFECT" 2 /* RT_BITMAP */', '"RUPOMOSAVER" 2 /* RT_BITMAP */',
                  '"MAINICON" 14 /* RT_GROUP_ICON */', "1 VERSIONINFO", "1 24 /* RT_MANIFEST */",
                  '1, L"\\x30eb\\x30dd\\x30e2\\x30bb\\x30fc\\x30d0\\x30fc"', '1, "RupomoSaver"'):
        check(entry in resources, f"resource missing: {entry}")
    check_resource_languages(resources)
    sizes = [int(width, 8) or 256 for width in re.findall(r'"\\(\d{3})\\\d{3}\\000\\000", 1, 32', resources)]
    check_equal(sizes, [256, 48, 32, 16], "the icon's sizes")
    # The version block in each language, with the licence.
    for block, translation, licence in (("040904B0", "0x409", "Released under the MIT License."),
                                        ("041104B0", "0x411", "MIT \\x30e9\\x30a4\\x30bb\\x30f3\\x30b9")):
        check(f'BLOCK "{block}"' in resources and f'VALUE "Translation", {translation}, 1200' in resources,
              f"the version block {block}")
        check(re.search(f'VALUE "LegalCopyright", L?"Copyright \\(c\\) 2026 The RupomoSaver developers\\. '
                        f'{re.escape(licence)}', resources), f"the licence in the version block {block}")
    check_icon_is_crisp(find_built(build, ["src/app/win32/RupomoSaver.ico"]))
    data = read_file(program)
    for text in (b"PerMonitorV2", b"Microsoft.Windows.Common-Controls", b'version="6.0.0.0"', b"asInvoker"):
        check(text in data, f"the manifest lacks {text.decode()}")


def check_resource_languages(resources):
    """The resources that hold text are there in English (LANGUAGE 9, 1) and
    in Japanese (17, 1), the others neutral. windres names the language where
    it changes."""
    language = None
    found = {}
    for line in resources.splitlines():
        tag = re.match(r"LANGUAGE (\d+), (\d+)", line)
        if tag:
            language = (int(tag.group(1)), int(tag.group(2)))
            continue
        kind = re.match(r'(STRINGTABLE|\d+ VERSIONINFO|"\w+" \d+ /\* RT_\w+|\d+ \d+ /\* RT_\w+)', line)
        if kind:
            found.setdefault(kind.group(1), set()).add(language)
    texts = {"STRINGTABLE", "1 VERSIONINFO"}
    check(texts <= set(found), f"no string table or version block: {sorted(found)}")
    for kind, languages in sorted(found.items()):
        check_equal(languages, {(9, 1), (17, 1)} if kind in texts else {(0, 0)}, f"the languages of {kind}")


def check_icon_is_crisp(icon):
    """The shrunk images hold only colours of the character sheet: pixel art
    shrunk by nearest neighbour, not averaged into colours of its own."""
    check(icon is not None, "the build has no RupomoSaver.ico")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "platform", "win32"))
    import make_icon
    sheet = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "RupomoSaver.bmp")
    colours = {pixel for row in make_icon.read_bmp(sheet)[2] for pixel in row}
    data = read_file(icon)
    for index in range(struct.unpack_from("<H", data, 4)[0]):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        if width not in (16, 32):
            continue
        pixels = data[offset + 40:offset + 40 + width * width * 4]
        used = {(r, g, b) for b, g, r, a in struct.iter_unpack("4B", pixels) if a == 255}
        check(len(used) > 3 and used <= colours, f"the {width} pixel image has colours the sheet has not: "
              f"{sorted(used - colours)[:5]}")
        if width == 16:
            check_shrunk_like_the_figure(make_icon, sheet, pixels)


def check_shrunk_like_the_figure(make_icon, sheet, pixels):
    """The 16 pixel image keeps the figure's look: each pixel near the average
    of the figure's block it stands for (28 on the sheet as it is; a pixel
    picked per block, which drew the outline above the eyes as a dark band
    across the face, was 39 off)."""
    square = make_icon.cut_frame(make_icon.read_bmp(sheet)[2])
    figure = [row[1:-1] for row in square[1:-1]]
    edges = [i * len(figure) // 16 for i in range(17)]
    rows = [pixels[i * 64:(i + 1) * 64] for i in range(16)][::-1]  # bottom-up in the icon
    distances = []
    for ty in range(16):
        for tx in range(16):
            b, g, r, a = rows[ty][tx * 4:tx * 4 + 4]
            block = [figure[y][x] for y in range(edges[ty], edges[ty + 1]) for x in range(edges[tx], edges[tx + 1])
                     if figure[y][x][3] == 255]
            if a != 255 or not block:
                continue
            mean = [sum(p[i] for p in block) / len(block) for i in range(3)]
            distances.append(((mean[0] - r) ** 2 + (mean[1] - g) ** 2 + (mean[2] - b) ** 2) ** 0.5)
    average = sum(distances) / len(distances)
    print(f"the 16 pixel image: {average:.1f} from the figure's block averages")
    check(average < 32, f"the 16 pixel image strays from the figure: {average:.1f} from its block averages")


@case()
def backend_unit_tests(desk, args):
    tests = find_built(args.build, ["bin/Win32BackendTests.exe", "tests/win32/Win32BackendTests.exe"])
    if tests is None:
        raise Skip("Win32BackendTests.exe is not built")
    result = subprocess.run(["wine", tests], env=desk.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=600)
    output = result.stdout.decode("utf-8", "replace")
    print("\n".join(line for line in output.splitlines() if not line.startswith(("[ RUN", "[       OK"))))
    check_equal(result.returncode, 0, "exit code of Win32BackendTests.exe")


JAPANESE_TEXTS = {"caption": DIALOG_CAPTION, "GroupBox1": "インターバル（ミリ秒）", "GroupBox2": "平均出現間隔",
                  "btnOK": "OK", "btnCancel": "Cancel", "btnDefault": "標準"}
ENGLISH_TEXTS = {"caption": ENGLISH_DIALOG_CAPTION, "GroupBox1": "Interval (milliseconds)",
                 "GroupBox2": "Average appearance interval", "btnOK": "OK", "btnCancel": "Cancel",
                 "btnDefault": "Default"}


@case()
def dialog_layout_at_96_dpi(desk, args):
    dialog_layout(desk, 96, JAPANESE_TEXTS)


# Screens that hold the whole dialog at its stored place (on 800 x 600 it
# would move left to stay on the screen), for the screenshot too.
@case(dpi=144, width=1024, height=768)
def dialog_layout_at_144_dpi(desk, args):
    dialog_layout(desk, 144, JAPANESE_TEXTS)


@case(locale="en_US.UTF-8")
def dialog_in_english_at_96_dpi(desk, args):
    dialog_layout(desk, 96, ENGLISH_TEXTS)


@case(locale="en_US.UTF-8", dpi=192, width=1400, height=800)
def dialog_in_english_at_192_dpi(desk, args):
    dialog_layout(desk, 192, ENGLISH_TEXTS)


def scale(value, dpi):
    # MulDiv: rounded to the nearest, halves away from zero.
    n = value * dpi
    return (abs(n) + 48) // 96 * (1 if n >= 0 else -1)


DIALOG_RECTS = {  # client coordinates at 96 DPI
    "GroupBox1": (16, 16, 297, 81), "Edit1": (32, 40, 97, 63), "scb1": (120, 40, 281, 65),
    "GroupBox2": (16, 96, 297, 161), "Edit2": (32, 120, 97, 143), "scb2": (120, 120, 281, 145),
    "btnOK": (312, 48, 401, 73), "btnCancel": (312, 80, 401, 105), "btnDefault": (312, 128, 401, 153),
}


def dark(pixel):
    """Text ink: black or nearly, where frames and faces are grey or white."""
    r, g, b = (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF
    return r * 299 + g * 587 + b * 114 < 64 * 1000


def ink_columns(shot, left, top, right, bottom):
    """The columns of the box (right and bottom excluded) that hold text ink."""
    return [x for x in range(left, right) if any(dark(shot.at(x, y)) for y in range(top, bottom))]


def check_texts_fit(desk, state, dpi):
    """Each caption is drawn whole inside its control: its ink keeps clear of
    the control's edges, where a cut-off text runs up to the edge. Group boxes
    draw their caption on the frame's top line, buttons in their middle."""
    shot = desk.screenshot()
    margin = scale(4, dpi)
    for name in ("GroupBox1", "GroupBox2", "btnOK", "btnCancel", "btnDefault"):
        left, top, right, bottom = rect(state[name]["screen"])
        if name.startswith("GroupBox"):
            band = (top, top + scale(16, dpi))
        else:
            band = (top + 3, bottom - 3)  # inside the button's 3D frame
        columns = ink_columns(shot, left + 3, band[0], right - 3, band[1])
        check(columns, f"{name}: no text drawn")
        check(columns[0] >= left + margin and columns[-1] < right - margin,
              f"{name}: its text runs from x={columns[0]} to {columns[-1]}, "
              f"closer than {margin} pixels to its edges {left} and {right - 1}")
        if name.startswith("GroupBox"):
            # Its caption keeps clear of the frame's corner at every DPI
            # (the system's own inset is a few pixels at any DPI).
            check(columns[0] >= left + scale(8, dpi),
                  f"{name}: its caption starts {columns[0] - left} pixels from the frame's corner")
            # The frame's top line goes on right of the caption, to the corner.
            row = [shot.at(x, top + scale(8, dpi)) for x in range(columns[-1] + scale(6, dpi), right - 2)]
            check(row and all(not dark(p) for p in row), f"{name}: the frame's top line right of the caption")


def dialog_layout(desk, dpi, texts):
    desk.install()
    process, state = start_dialog(desk, caption=texts["caption"])
    window = state["window"]
    check_equal(window["text"], texts["caption"], "caption")
    check_equal(rect(window["client"]), tuple(scale(v, dpi) for v in (228, 150, 641, 323)), "client area on the screen")
    style = int(window["style"], 16)
    check(style & 0x00C00000 == 0x00C00000 and style & 0x00080000, "title bar with a window menu")
    check(not style & 0x00070000, "no sizing frame, no minimise or maximise box")
    check(int(window["exstyle"], 16) & 0x40000, "a taskbar button of its own (WS_EX_APPWINDOW)")
    for name, expected in DIALOG_RECTS.items():
        check_equal(rect(state[name]["client"]), tuple(scale(v, dpi) for v in expected), f"{name} at {dpi} DPI")
    names = ("GroupBox1", "GroupBox2", "btnOK", "btnCancel", "btnDefault")
    # A group box's caption has a space at either end, apart from the frame's line.
    shown = {name: f" {texts[name]} " if name.startswith("GroupBox") else texts[name] for name in names}
    check_equal({name: state[name]["text"] for name in names}, shown, "captions")
    check_texts_fit(desk, state, dpi)
    for name in ("GroupBox1", "GroupBox2"):
        check_equal(int(state[name]["style"], 16) & 0xF, 7, f"{name} is a group box (BS_GROUPBOX)")
    for name in ("btnOK", "btnCancel", "btnDefault"):
        check_equal(int(state[name]["style"], 16) & 0xF, 0, f"{name} is a plain push button, not a default one")
    check_equal((state["scb1"]["min"], state["scb1"]["max"], state["scb2"]["min"], state["scb2"]["max"]),
                ("1", "100", "5", "100"), "scroll bar ranges")
    check_equal(values(state), ("30", 30, "30", 30), "values without a settings file")
    key(desk, "alt+F4")
    finish(process, "Alt+F4")
    check(not os.path.exists(desk.ini_path()), "closing the dialog wrote a settings file")


@case(width=1280, height=800, dpi=192)
def dialog_owned_by_the_settings_window_stays_on_screen(desk, args):
    # Screen Saver Settings passes /c:<its window>: the dialog belongs to it
    # and is modal to it. At 192 DPI the stored place (228, 150) becomes
    # (456, 300), which leaves the dialog past the right edge of this screen:
    # it moves left just enough, and keeps its top.
    desk.install()
    owner_process = desk.start_helper("owner")
    ready, _, _ = select.select([owner_process.stdout], [], [], 60)
    if not ready:
        raise AssertionError(desk.helper_failure(owner_process))
    owner = owner_process.stdout.readline().decode().strip()
    check(owner.isdigit(), f"the owner window's handle, got {owner!r}")
    process, state = start_dialog(desk, [f"/c:{owner}"])
    window = state["window"]
    check_equal((window["owner"], window["owner_class"]), (owner, "RupomoTestOwner"), "the dialog's owner")
    check_equal(window["owner_enabled"], "0", "the owner is disabled while the dialog is open (modal)")
    check(not int(window["exstyle"], 16) & 0x40000, "an owned dialog asks for no taskbar button (WS_EX_APPWINDOW)")
    outer, client = rect(window["outer"]), rect(window["client"])
    check_equal(client[2] - client[0], scale(413, 192), "client width at 192 DPI")
    check_equal(client[1], scale(150, 192), "the stored top at 192 DPI")
    check(outer[0] >= 0 and outer[1] >= 0 and outer[3] <= desk.height, f"the dialog lies off the screen: {outer}")
    check_equal(outer[2], desk.width, "the dialog's right edge (moved just enough)")
    for name, expected in DIALOG_RECTS.items():
        check_equal(rect(state[name]["client"]), tuple(scale(v, 192) for v in expected), f"{name} at 192 DPI")
    click(desk, state["btnCancel"])
    finish(process, "Cancel")
    check_equal(desk.helper_run("enabled", owner)[1].strip(), "1", "the owner takes input again after the dialog")

    # A number that names no window: a dialog of its own, at its stored place.
    process, state = start_dialog(desk, ["/c:1234"])
    window = state["window"]
    check_equal(window["owner_class"], "RupomoSaverApplication", "the owner of a dialog for no window")
    check(int(window["exstyle"], 16) & 0x40000, "a dialog of its own has a taskbar button (WS_EX_APPWINDOW)")
    key(desk, "alt+F4")
    finish(process, "Alt+F4")


@case(locale="en_US.UTF-8")
def dialog_shows_system_written_settings(desk, args):
    desk.install()
    for written, shown in ((("50", "70"), ("50", 50, "70", 70)), (("500", "101"), ("30", 30, "30", 30)),
                           (("0", "4"), ("30", 30, "30", 30))):
        code, _ = desk.helper_run("ini-write", desk.ini_windows_path(), *written)
        check_equal(code, 0, "WritePrivateProfileStringA")
        before = read_file(desk.ini_path())
        process, state = start_dialog(desk, caption=ENGLISH_DIALOG_CAPTION)
        check_equal(state["window"]["text"], ENGLISH_DIALOG_CAPTION, "caption on an English system")
        check_equal(values(state), shown, f"dialog for a file with {written}")
        click(desk, state["btnCancel"])
        finish(process, "Cancel")
        check_equal(read_file(desk.ini_path()), before, "settings file after Cancel")
        print(f"{written}: shown as {shown}")


@case()
def dialog_typing_and_scrolling(desk, args):
    desk.install()
    process, state = start_dialog(desk)
    # The first control has the focus with its text selected: typing replaces it.
    type_text(desk, "150")
    wait_for_values(desk, ("100", 100), "after typing 150 into the interval box", slice(0, 2))
    key(desk, "Tab", "Left")
    state = wait_for_values(desk, ("99", 99), "after Tab and Left on the interval scroll bar", slice(0, 2))

    # Typing replaces the selection. The bar's clamp is wired by the 150
    # above; the whole table of typed texts is proved on the headless dialog.
    click(desk, state["Edit2"])
    key(desk, "End", "shift+Home")
    type_text(desk, "50")
    state = wait_for_values(desk, ("50", 50), "after typing 50 into the frequency box", slice(2, 4))

    click_scroll_arrow(desk, state["scb2"], "right")
    wait_for_values(desk, ("51", 51), "after the right arrow", slice(2, 4))
    click_scroll_arrow(desk, state["scb2"], "left")
    wait_for_values(desk, ("50", 50), "after the left arrow", slice(2, 4))
    click_scroll_arrow(desk, state["scb2"], "left")
    state = wait_for_values(desk, ("49", 49), "after the left arrow again", slice(2, 4))
    click(desk, state["scb2"], fx=0.9)
    state = wait_for_values(desk, ("50", 50), "after a click in the trough (one step)", slice(2, 4))
    left, _, right, _ = rect(state["scb2"]["screen"])
    drag_thumb(desk, state["scb2"], right + 40)
    state = wait_for_values(desk, ("100", 100), "after dragging the thumb past the right end", slice(2, 4))
    drag_thumb(desk, state["scb2"], (left + right) // 2)
    # The drag has ended when the scroll bar lets the mouse go.
    state = wait_for_dialog(desk, lambda state: state["window"]["capture"] == "0", "the end of the drag")
    middle = int(state["scb2"]["pos"])
    check(40 <= middle <= 65 and state["Edit2"]["text"] == str(middle),
          f"after dragging the thumb to the middle: {values(state)}")

    check(not os.path.exists(desk.ini_path()), "a settings file before OK")
    click(desk, state["btnOK"])
    finish(process, "OK")
    check_equal(read_file(desk.ini_path()), ini_bytes(99, middle), "settings file after OK")
    code, out = desk.helper_run("ini-read", desk.ini_windows_path())
    check_equal(out.split(), ["INTERVAL=99", f"FREQUENCY={middle}"], "GetPrivateProfileIntA of the file")


@case()
def dialog_enter_and_escape_press_nothing(desk, args):
    desk.install()
    process, state = start_dialog(desk)
    # Each Tab after Enter and Escape moves the focus on only once those two
    # have been handled.
    for focus, then in (("Edit1", "scb1"), ("scb1", "Edit2"), ("Edit2", "scb2")):
        wait_for_dialog(desk, lambda state: focused_control(state) == focus, f"the focus on {focus}")
        key(desk, "Return", "Escape", "Tab")
        state = wait_for_dialog(desk, lambda state: focused_control(state) == then or process.poll() is not None,
                                f"Enter, Escape and Tab in {focus} handled")
        check(process.poll() is None, f"Enter or Escape in {focus} ended the dialog")
        check_equal(values(state), ("30", 30, "30", 30), f"values after Enter and Escape in {focus}")
    check(not os.path.exists(desk.ini_path()), "Enter or Escape wrote the settings file")
    click(desk, state["btnCancel"])
    finish(process, "Cancel")
    check(not os.path.exists(desk.ini_path()), "Cancel wrote the settings file")


@case()
def dialog_default_button_then_cancel(desk, args):
    desk.install()
    desk.helper_run("ini-write", desk.ini_windows_path(), "45", "60")
    before = read_file(desk.ini_path())
    process, state = start_dialog(desk)
    check_equal(values(state), ("45", 45, "60", 60), "values from the file")
    click(desk, state["btnDefault"])
    state = wait_for_values(desk, ("30", 30, "30", 30), "after 標準")
    click(desk, state["btnCancel"])
    finish(process, "Cancel")
    check_equal(read_file(desk.ini_path()), before, "settings file after 標準 and Cancel")


@case()
def dialog_ok_replaces_existing_file(desk, args):
    desk.install()
    desk.helper_run("ini-write", desk.ini_windows_path(), "45", "60")
    process, state = start_dialog(desk)
    check_equal(values(state), ("45", 45, "60", 60), "values from the file")
    click(desk, state["btnDefault"])
    click(desk, wait_for_values(desk, ("30", 30, "30", 30), "after 標準")["btnOK"])
    finish(process, "OK")
    check_equal(read_file(desk.ini_path()), ini_bytes(30, 30), "settings file after 標準 and OK")
    code, out = desk.helper_run("ini-read", desk.ini_windows_path())
    check_equal(out.split(), ["INTERVAL=30", "FREQUENCY=30"], "GetPrivateProfileIntA of the file")


@case()
def dialog_close_box_writes_nothing(desk, args):
    desk.install()
    process, state = start_dialog(desk, ["/c:1234"])
    type_text(desk, "77")
    wait_for_values(desk, ("77", 77), "after typing 77", slice(0, 2))
    # The close box: the right end of the title bar, which Wine draws itself.
    outer = rect(state["window"]["outer"])
    client = rect(state["window"]["client"])
    caption_middle = (outer[1] + client[1]) // 2
    desk.xdotool("mousemove", str(outer[2] - (client[1] - outer[1]) // 2 - 2), str(caption_middle), "click", "1")
    finish(process, "the close box")
    check(not os.path.exists(desk.ini_path()), "the close box wrote a settings file")


def close_folder(desk, folder):
    """Takes the write access to a folder of drive C: away from the program.
    Root keeps it whatever the mode says, so as root Wine (its programs and
    its server) runs without the capabilities that bypass the modes."""
    os.chmod(desk.drive_c(folder), 0o555)
    if os.geteuid() != 0:
        return
    if shutil.which("setpriv") is None:
        raise Skip("setpriv is not installed: as root a folder cannot be closed")
    wrappers = os.path.join(desk.folder, "without-overrides")
    os.makedirs(wrappers, exist_ok=True)
    for tool in ("wine", "wineserver"):
        path = os.path.join(wrappers, tool)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search "
                    f"{shutil.which(tool)} \"$@\"\n")
        os.chmod(path, 0o755)
    subprocess.run(["wineserver", "-k"], env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    desk.env["PATH"] = wrappers + os.pathsep + desk.env.get("PATH", "")
    desk.env["WINESERVER"] = os.path.join(wrappers, "wineserver")


@case()
def settings_in_appdata_when_the_folder_is_read_only(desk, args):
    # C:\ReadOnly is not the user's to write, as System32 is not: the saver
    # repairs, and the dialog reads and stores, %APPDATA%\RupomoSaver\RupomoSaver.INI.
    desk.install("ReadOnly")
    close_folder(desk, "ReadOnly")
    code, _ = desk.helper_run("ini-write", "C:\\ReadOnly\\probe.INI", "1", "5")
    check(not os.path.exists(desk.drive_c("ReadOnly", "probe.INI")), "the folder is still writable")
    end_with_key(desk, start_saver(desk))
    found = glob.glob(desk.drive_c("users", "*", "AppData", "Roaming", "RupomoSaver", "RupomoSaver.INI"))
    check_equal(len(found), 1, "settings files under AppData\\Roaming\\RupomoSaver")
    own = found[0]
    check_equal(read_file(own), ini_bytes(30, 30), "the user's settings file after the saver")
    check(not os.path.exists(desk.ini_path()), "a settings file beside the program")

    with open(own, "wb") as f:
        f.write(ini_bytes("050", "070"))
    process, state = start_dialog(desk)
    check_equal(values(state)[:2], ("50", 50), "the dialog's interval")
    click(desk, state["btnOK"])
    finish(process, "OK")
    check_equal(read_file(own), ini_bytes(50, 70), "the user's settings file after OK")
    check(not os.path.exists(desk.ini_path()), "a settings file beside the program")

    # Its folder cannot be made: the box says why (not that the folder of
    # the file is missing), and the dialog stays open.
    own_folder = os.path.dirname(own)
    saved = read_file(own)
    shutil.rmtree(own_folder)
    os.chmod(os.path.dirname(own_folder), 0o555)
    process, state = start_dialog(desk)
    click(desk, state["btnOK"])
    code, out = desk.helper_run("msgbox", TITLE, "60")
    check_equal(code, 0, "a message box after OK")
    print(f"the box: {out!r}")
    check("設定を保存できませんでした。" in out and "Permission denied" in out and "No such file" not in out,
          f"the box names the folder's reason, got {out!r}")
    click(desk, next(fields for kind, fields in map(parse_line, out.splitlines())
                     if kind == "control" and fields.get("class") == "Button"))
    desk.wait_for(lambda: desk.helper_run("msgbox", TITLE, "0")[0] != 0, 30, "the message box to close")
    click(desk, dialog_state(desk)["btnCancel"])
    finish(process, "Cancel")
    os.chmod(os.path.dirname(own_folder), 0o755)
    os.makedirs(own_folder)
    write_file(own, saved)

    # The same program in a folder the user may write keeps its file beside it.
    os.chmod(desk.drive_c("ReadOnly"), 0o755)
    end_with_key(desk, start_saver(desk))
    check_equal(read_file(desk.ini_path()), ini_bytes(30, 30), "the settings file beside the program")
    check_equal(read_file(own), ini_bytes(50, 70), "the user's settings file, untouched")


# Settings paths the program cannot use as they are (the Linux program's
# fault table has the rest). Each: how it is made, whether the saver repairs
# it, and what OK stores (None: it cannot store and says so; b"": the file
# as the saver left it).
def noise(size):
    return random.Random(12345).randbytes(size)


NUL_FILE = (b"[" + SECTION + b"]\r\nINTERVAL=45\r\n\0\0\0\r\n" + FREQUENCY_KEY + b"=60\0junk\r\n")
BAD_SETTINGS = [
    ("a folder", lambda path: os.mkdir(path), False, None),
    ("10 MB of noise", lambda path: write_file(path, noise(10 << 20)), True, b""),
    ("NUL bytes", lambda path: write_file(path, NUL_FILE), False,
     b"[" + SECTION + b"]\r\nINTERVAL=45\r\n\0\0\0\r\n" + FREQUENCY_KEY + b"=60\r\n"),
    ("values beyond 32 bits", lambda path: write_file(path, ini_bytes(4294967326, 99999999999)), False,
     ini_bytes(30, 30)),
]


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def path_state(path):
    if os.path.isdir(path):
        return ("folder", sorted(os.listdir(path)))
    return ("file", read_file(path)) if os.path.exists(path) else ("none", None)


@case()
def bad_settings_files_lose_nothing(desk, args):
    desk.install()
    folder = os.path.dirname(desk.ini_path())
    for name, make, repaired, stored in BAD_SETTINGS:
        if os.path.isdir(desk.ini_path()):
            shutil.rmtree(desk.ini_path())
        elif os.path.exists(desk.ini_path()):
            os.remove(desk.ini_path())
        make(desk.ini_path())
        before = path_state(desk.ini_path())
        entries = sorted(os.listdir(folder))
        end_with_key(desk, start_saver(desk))
        after_saver = path_state(desk.ini_path())
        if repaired:
            check(after_saver[1].startswith(before[1]) and after_saver[1].endswith(ini_bytes(30, 30)),
                  f"{name}: the repair keeps the old contents and adds the values")
        else:
            check(after_saver == before, f"{name}: the saver left the settings path as it was")
        check_equal(sorted(os.listdir(folder)), entries, f"{name}: files beside the program")

        # The lock is free: the dialog opens.
        process, state = start_dialog(desk)
        click(desk, state["btnOK"])
        if stored is None:
            code, out = desk.helper_run("msgbox", TITLE, "60")
            check_equal(code, 0, f"{name}: a message box after OK")
            check("設定を保存できませんでした。" in out and desk.ini_windows_path() in out,
                  f"{name}: the box names the file, got {out!r}")
            box_ok = next(fields for kind, fields in map(parse_line, out.splitlines())
                          if kind == "control" and fields.get("class") == "Button")
            click(desk, box_ok)
            desk.wait_for(lambda: desk.helper_run("msgbox", TITLE, "0")[0] != 0, 30, "the message box to close")
            state = dialog_state(desk)
            check(process.poll() is None and state is not None, f"{name}: the dialog stays open")
            check(path_state(desk.ini_path()) == after_saver, f"{name}: OK left the settings path as it was")
            check_equal(sorted(os.listdir(folder)), entries, f"{name}: files beside the program after OK")
            click(desk, state["btnCancel"])
            finish(process, "Cancel")
        else:
            finish(process, "OK")
            check_equal(read_file(desk.ini_path()), stored or after_saver[1], f"{name}: the file after OK")
        print(f"{name}: the saver came up and ended, nothing was lost")
    # And the lock is free after the dialog too.
    end_with_key(desk, start_saver(desk))

# --- the installer ----------------------------------------------------------------

UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RupomoSaver"
DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"
LICENCE_LINES = {"0409": "Released under the MIT License.", "0411": "MIT ライセンスで公開しています。"}


def find_setup(build):
    found = sorted(glob.glob(os.path.join(build, "package", "RupomoSaver-*-setup.exe")))
    if not found:
        raise Skip(f"{build} has no installer (makensis missing when scripts/build-win.sh ran?)")
    return found[-1]


def run_setup(desk, args, *switches):
    """Runs a program to its end (without its output: an uninstaller's copy
    that outlives it would hold the pipes open): its exit code."""
    return subprocess.run(["wine", *args, *switches], env=desk.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120).returncode


def registry_value(desk, key, name):
    """A registry value as text, or None where it is not."""
    code, out = desk.helper_run("reg-read", key, name)
    return out.strip() if code == 0 else None


def windows_path(desk, path):
    """A path of the prefix's drive C: as Windows names it."""
    return "C:\\" + os.path.relpath(path, desk.drive_c()).replace("/", "\\")


def prefix_path(desk, path):
    """A Windows path of drive C: as a path of the prefix."""
    check(path[:3].upper() == "C:\\", f"not on drive C: {path}")
    return desk.drive_c(*path[3:].split("\\"))


def user_folder(desk, *parts):
    """A folder of the user's profile (one user in a test prefix)."""
    profiles = glob.glob(desk.drive_c("users", "*", "AppData"))
    profiles = [p for p in profiles if os.path.basename(os.path.dirname(p)) not in ("Public", "Default")]
    check_equal(len(profiles), 1, "user profiles in the prefix")
    return os.path.join(profiles[0], *parts)


def check_installed_saver(desk, installed, language):
    """The installed file is the program, the user's screen saver (by a path
    without spaces, which the system runs unquoted) and names itself in the
    user's language, with the licence in its version block."""
    check_equal(read_file(installed), read_file(desk.program), "the installed file")
    saver = registry_value(desk, DESKTOP_KEY, "SCRNSAVE.EXE")
    check(saver is not None and " " not in saver, f"SCRNSAVE.EXE: {saver!r}")
    code, long_path = desk.helper_run("long-path", saver)
    check_equal(long_path.strip().lower(), windows_path(desk, installed).lower(), "the file SCRNSAVE.EXE names")
    check_equal(registry_value(desk, DESKTOP_KEY, "ScreenSaveActive"), "1", "ScreenSaveActive")
    code, out = desk.helper_run("names", windows_path(desk, installed))
    check_equal(code, 0, "the installed file's names")
    lines = [parse_line(line) for line in out.splitlines()]
    check_equal(lines[0][1]["text"], TITLE if language == "0411" else ENGLISH_TITLE, "string 1 (LoadStringW)")
    check_equal(lines[1][1]["language"], language, "the language of the version block found")
    values = {fields["name"]: fields["text"] for kind, fields in lines if kind == "value"}
    check(values["LegalCopyright"].startswith("Copyright (c) 2026 The RupomoSaver developers. ") and
          values["LegalCopyright"].endswith(LICENCE_LINES[language]), f"LegalCopyright: {values['LegalCopyright']!r}")
    print(f"installed {windows_path(desk, installed)}, run as {saver}, named {lines[0][1]['text']}")
    return saver


def uninstall(desk, root, *switches):
    """Runs the uninstaller that the Apps entry names as the user would
    (it goes on in a copy of itself and returns at once); waits for its
    entry to go."""
    command = registry_value(desk, f"{root}\\{UNINSTALL_KEY}", "UninstallString")
    check(command is not None and command.startswith('"'), f"the Apps entry's UninstallString: {command!r}")
    uninstaller = command.strip('"')
    check_equal(run_setup(desk, [uninstaller], "/S", *switches), 0, "the uninstaller's exit code")
    desk.wait_for(lambda: registry_value(desk, f"{root}\\{UNINSTALL_KEY}", "DisplayName") is None, 60,
                  "the uninstaller to remove its entry")
    return uninstaller


def setup_window(desk, name):
    """The installer's window (its caption ends in a space on some pages)
    and its buttons by text."""
    windows = [w for w in top_windows(desk) if w["class"] == "#32770" and w["text"].startswith(name)]
    if not windows:
        return None
    code, out = desk.helper_run("msgbox", windows[0]["text"], "0")
    buttons = [fields["text"] for kind, fields in map(parse_line, out.splitlines())
               if kind == "control" and fields.get("class") == "Button" and fields.get("visible") == "1"]
    return windows[0]["text"], buttons


@case(locale="en_US.UTF-8")
def setup_for_the_user_silently_then_uninstall(desk, args):
    # The default: for the current user, in the user's programs folder.
    setup = find_setup(args.build)
    # Its pages are English here: the first one, cancelled, installs nothing.
    process = desk.start([], program=setup)
    caption, buttons = desk.wait_for(lambda: setup_window(desk, "RupomoSaver Setup"), 60, "the installer's window")
    check_equal(buttons, ["&Next >", "Cancel"], "the welcome page's buttons")
    key(desk, "Escape")
    # The question whether to quit: a second window of that caption.
    desk.wait_for(lambda: sum(w["text"] == caption and w["class"] == "#32770" for w in top_windows(desk)) == 2, 30,
                  "the question whether to quit")
    key(desk, "Return")
    process.wait(timeout=60)
    installed = user_folder(desk, "Local", "Programs", "RupomoSaver", "RupomoSaver.scr")
    check(not os.path.exists(os.path.dirname(installed)), "the cancelled installer left a folder")

    check_equal(run_setup(desk, [setup], "/S"), 0, "the silent installer's exit code")
    saver = check_installed_saver(desk, installed, "0409")
    check(not os.path.exists(desk.drive_c("windows", "system32", "RupomoSaver.scr")), "a file in the system folder")
    check_equal(registry_value(desk, f"HKCU\\{UNINSTALL_KEY}", "DisplayName"), "RupomoSaver", "the Apps entry's name")
    check_equal(registry_value(desk, f"HKLM\\{UNINSTALL_KEY}", "DisplayName"), None, "an Apps entry for all users")

    # The system runs it by that value: it shows the characters on the
    # snapshot and keeps its settings beside itself (the folder is the user's).
    screens = SaverScreens(desk)
    process = screens.start_saver(program=saver)
    shot, _ = screens.first_sprites()
    end_with_key(desk, process)
    check_snapshot_shown(desk, screens.before, shot)
    settings = os.path.join(os.path.dirname(installed), "RupomoSaver.INI")
    check_equal(read_file(settings), ini_bytes(30, 30), "the settings file beside the installed program")

    uninstaller = uninstall(desk, "HKCU")
    desk.wait_for(lambda: not os.path.exists(installed) and registry_value(desk, DESKTOP_KEY, "SCRNSAVE.EXE") is None,
                  30, "the program and SCRNSAVE.EXE to go")
    check(not os.path.exists(prefix_path(desk, uninstaller)), "the uninstaller is still there")
    # The user's settings stay unless asked for.
    check_equal(sorted(os.listdir(os.path.dirname(installed))), ["RupomoSaver.INI"], "what the uninstall left")
    check_equal(read_file(settings), ini_bytes(30, 30), "the settings file after the uninstall")


@case()
def setup_for_all_users_silently_then_uninstall_with_settings(desk, args):
    # /AllUsers with administrator rights (Wine's user has them): the system
    # folder, where the Screen Saver list looks. The uninstall, asked to,
    # removes the settings too, and leaves a saver chosen since as it is.
    setup = find_setup(args.build)
    check_equal(run_setup(desk, [setup], "/S", "/AllUsers"), 0, "the silent installer's exit code")
    installed = desk.drive_c("windows", "system32", "RupomoSaver.scr")
    check_installed_saver(desk, installed, "0411")
    check(not os.path.exists(user_folder(desk, "Local", "Programs", "RupomoSaver")), "a copy in the user's folder")
    check_equal(registry_value(desk, f"HKLM\\{UNINSTALL_KEY}", "DisplayName"), TITLE, "the Apps entry's name")
    check_equal(registry_value(desk, f"HKCU\\{UNINSTALL_KEY}", "DisplayName"), None, "an Apps entry of the user's")

    # Settings beside the program and in the user's folder, as the program
    # writes them where it may or may not write the system folder; asked
    # for, the uninstall removes both.
    own = user_folder(desk, "Roaming", "RupomoSaver", "RupomoSaver.INI")
    os.makedirs(os.path.dirname(own))
    beside = desk.drive_c("windows", "system32", "RupomoSaver.INI")
    for path in (own, beside):
        write_file(path, ini_bytes(45, 60))
    # The user chose another saver since: the uninstall leaves it chosen.
    other = "C:\\windows\\system32\\scrnsave.scr"
    desk.registry(DESKTOP_KEY, "SCRNSAVE.EXE", "REG_SZ", other)
    uninstaller = uninstall(desk, "HKLM", "/RemoveSettings")
    gone = [installed, beside, os.path.dirname(own), os.path.dirname(prefix_path(desk, uninstaller))]
    desk.wait_for(lambda: not any(os.path.exists(path) for path in gone), 30, "the files and settings to go")
    check_equal(registry_value(desk, DESKTOP_KEY, "SCRNSAVE.EXE"), other, "another saver's SCRNSAVE.EXE")


@case()
def setup_pages_in_japanese_open_the_settings_at_the_end(desk, args):
    # Every page in the user's language; Enter takes the defaults: for the
    # user only, and the settings opened at the end.
    setup = find_setup(args.build)
    process = desk.start([], program=setup)

    def page_with(button):
        window = setup_window(desk, "ルポモセーバー")
        return window is not None and button in window[1]
    # Welcome, licence, who will use it, finish.
    for button in ("次へ(&N) >", "同意する(&A)", "インストール(&I)", "完了(&F)"):
        desk.wait_for(lambda: page_with(button), 60, f"the page with the button {button}")
        key(desk, "Return")
    process.wait(timeout=60)
    state = dialog_state(desk, wait=60)
    check(state is not None, "the settings dialog did not open at the end")
    check_equal(state["window"]["text"], DIALOG_CAPTION, "the dialog's caption")
    check(os.path.isfile(user_folder(desk, "Local", "Programs", "RupomoSaver", "RupomoSaver.scr")),
          "the program in the user's folder")
    key(desk, "alt+F4")
    desk.wait_for(lambda: dialog_state(desk, 0) is None, 30, "the dialog to close")


def prepare(args):
    """The Windows build brought up to date (when given), then the template
    prefix, unless an earlier --prepare has made it for the same locales:
    scripts/test.sh makes it while other work runs, before CTest asks."""
    if args.build is not None:
        if os.path.isfile(os.path.join(args.build, "CMakeCache.txt")):
            subprocess.run(["cmake", "--build", args.build, f"-j{os.cpu_count() or 1}"], check=True)
        else:
            print(f"{args.build} is not configured (scripts/build-win.sh): the cases will skip")
            return 0
    locales = sorted({options["locale"] for _, options in CASES.values()})
    # The first locale is the one most cases use.
    locales.sort(key=lambda locale: locale != "ja_JP.UTF-8")
    try:
        make_template(args.template, locales)
    except Skip as reason:  # the cases skip without the template
        shutil.rmtree(args.template, ignore_errors=True)
        print(f"no template prefix: {reason}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the cases' names, one a line")
    parser.add_argument("--build", help="the Windows build folder (build-win)")
    parser.add_argument("--template", help="the template Wine prefix of this run")
    parser.add_argument("--prepare", action="store_true", help="update BUILD_WIN and make the template")
    parser.add_argument("--render", default="", help="rupomosaver-render, for the sprite positions")
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if (args.template is None or args.case is not None) if args.prepare else (args.build is None or args.case is None):
        parser.error("give --list, or --prepare with --template (and --build), or --build and a case")
    try:
        if args.prepare:
            return prepare(args)
        function, options = CASES[args.case]
        options = dict(options)
        if options.pop("desktop", True):
            with WineDesktop(args.build, template=args.template, **options) as desk:
                function(desk, args)
        else:
            function(args.build, args)
    except Skip as reason:
        print(f"skipped: {reason}")
        return SKIP
    except Exception:  # a failed check or a broken run: both fail the case
        traceback.print_exc()
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
