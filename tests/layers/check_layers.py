#!/usr/bin/env python3
"""Checks that the #include lines under src/ keep the layers apart.

core      includes only core;
vcl       includes core, vcl and platform/Platform.h;
units     includes core, vcl, units and platform/Platform.h;
platform  (the interface and its defaults) includes core and platform/*.h;
a backend includes the layers above, the interface's shared parts (platform/*.h),
          its own files and the embedded sheets; the Linux backends (x11,
          wayland) and the idle watcher also include what they share in
          platform/linux, which includes no header of X11 or Wayland;
app       (the programs' entries, app/<system>/) includes the layers above,
          the program entry (units/RupomoSaver.h), its own files and the
          backends its system runs on: app/linux the Linux ones, app/win32 win32.
Only app names the program entry or more than one backend: no file outside a
backend's folder (or one that shares it) and app names that backend, and no
file outside app names app's. Core, vcl and units include no system header,
only the standard library's. The files of the
platform library (platform/*.cpp) may use the C run time and POSIX but no
desktop system, and only core/, vcl/ and units/ add files to rupomo_core.

Prints every include that breaks a rule and exits 1; exits 0 when there is none.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# <name>: the portable layers take only the standard library's headers, which
# have neither a folder nor ".h" (<sys/stat.h>, <unistd.h>, <windows.h> are the system's).
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.MULTILINE)
PORTABLE = {"core", "vcl", "units"}
# Desktop systems' headers, which the platform library (platform/*.cpp) must
# not include: they are the backends'.
DESKTOP_INCLUDE = re.compile(r"^(X11/|gtk/|gdk/|glib|gio/|wayland-|xkbcommon/|windows\.h|winuser\.h|shlobj|objbase)",
                             re.IGNORECASE)
# One display system's headers, which what the Linux backends share
# (platform/linux) must not include: they are x11's or wayland's.
ONE_DISPLAY_INCLUDE = re.compile(r"^(X11/|gdk/gdkx|gdk/gdkwayland|wayland-|xkbcommon/)")
CORE_SOURCES = re.compile(r"target_sources\s*\(\s*rupomo_core\b")
SOURCES = {".h", ".hpp", ".cpp", ".cc"}
ENTRY = "units/RupomoSaver.h"
SHARED_BY_BACKENDS = {"EmbeddedAssets.h"}  # the sheets, built by assets/
# Folders of platform/ whose files a backend may include besides its own.
SHARED_FOLDERS = {"x11": ["linux"], "wayland": ["linux"], "idle": ["linux"]}
# The backends each program's entry (app/<system>/) chooses from and runs on.
APP_BACKENDS = {"linux": ["linux", "x11", "wayland"], "win32": ["win32"]}


def allowed(layer, backend, include, backends, apps):
    top = include.split("/", 1)[0] if "/" in include else None
    if layer == "core":
        return top == "core"
    if layer == "vcl":
        return top in ("core", "vcl") or include == "platform/Platform.h"
    if layer == "units":
        return top in ("core", "vcl", "units") or include == "platform/Platform.h"
    if layer == "platform" and backend is None:
        return top == "core" or (top == "platform" and include.count("/") == 1)
    if top in ("core", "vcl") or (top == "platform" and include.count("/") == 1):
        return True
    if layer == "app":
        # backend: the program's system, app/<system>/.
        if include == ENTRY:
            return True
        return top is None and (include in apps.get(backend, set()) or
                                any(include in backends.get(f, set()) for f in APP_BACKENDS.get(backend, [])))
    # A backend.
    if top is None:
        folders = [backend] + SHARED_FOLDERS.get(backend, [])
        return include in SHARED_BY_BACKENDS or any(include in backends.get(f, set()) for f in folders)
    return False


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    src = root / "src"
    # A backend's files, in its sub-folders too.
    backends = {p.name: {f.name for f in p.rglob("*")} for p in (src / "platform").iterdir() if p.is_dir()}
    app = src / "app"
    apps = {p.name: {f.name for f in p.rglob("*")} for p in app.iterdir() if p.is_dir()} if app.is_dir() else {}
    violations = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES:
            continue
        parts = path.relative_to(src).parts
        layer = parts[0]
        backend = parts[1] if layer in ("platform", "app") and len(parts) > 2 else None
        text = path.read_text(encoding="utf-8", errors="replace")
        if layer in PORTABLE:
            for header in SYSTEM_INCLUDE.findall(text):
                if "/" in header or header.endswith(".h"):
                    violations.append(f"{path.relative_to(root)}: #include <{header}>")
        if layer == "platform" and backend is None:
            for header in SYSTEM_INCLUDE.findall(text):
                if DESKTOP_INCLUDE.match(header):
                    violations.append(f"{path.relative_to(root)}: #include <{header}> (a desktop system's)")
        if layer == "platform" and backend == "linux":
            for header in SYSTEM_INCLUDE.findall(text):
                if ONE_DISPLAY_INCLUDE.match(header):
                    violations.append(f"{path.relative_to(root)}: #include <{header}> (one display system's)")
        for include in INCLUDE.findall(text):
            if not allowed(layer, backend, include, backends, apps):
                violations.append(f"{path.relative_to(root)}: #include \"{include}\"")
    for lists in sorted(src.rglob("CMakeLists.txt")):
        folder = lists.parent.relative_to(src).parts
        if folder and folder[0] in PORTABLE:
            continue
        if CORE_SOURCES.search(lists.read_text(encoding="utf-8", errors="replace")):
            violations.append(f"{lists.relative_to(root)}: adds files to rupomo_core")
    for v in violations:
        print(v)
    print(f"{len(violations)} include(s) break the layers" if violations else "the layers hold")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
