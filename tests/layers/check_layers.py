#!/usr/bin/env python3
"""Checks that the #include lines under src/ keep the layers apart.

core      includes only core;
vcl       includes core, vcl and platform/Platform.h;
units     includes core, vcl, units and platform/Platform.h;
platform  (the interface and its defaults) includes core and platform/*.h;
a backend includes the layers above, the interface's shared parts (platform/*.h),
          its own files and the embedded sheets,
          and only its main names the program entry (units/RupomoSaver.h);
          the Linux backends (x11, wayland) also include what they share in
          platform/linux, and the Linux program's main there names both.
No other file outside a backend's folder names that backend, and core, vcl and
units include no system header, only the standard library's. The files of the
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
CORE_SOURCES = re.compile(r"target_sources\s*\(\s*rupomo_core\b")
SOURCES = {".h", ".hpp", ".cpp", ".cc"}
BACKEND_MAINS = {"main.cpp", "Main.cpp"}
ENTRY = "units/RupomoSaver.h"
SHARED_BY_BACKENDS = {"EmbeddedAssets.h"}  # the sheets, built by assets/
# Folders of platform/ whose files a backend may include besides its own; the
# Linux program's main, in linux/, chooses between x11 and wayland.
SHARED_FOLDERS = {"x11": ["linux"], "wayland": ["linux"], "idle": ["linux"]}
MAIN_CHOOSES = {"linux": ["x11", "wayland"]}


def allowed(layer, backend, file_name, include, backends):
    top = include.split("/", 1)[0] if "/" in include else None
    if layer == "core":
        return top == "core"
    if layer == "vcl":
        return top in ("core", "vcl") or include == "platform/Platform.h"
    if layer == "units":
        return top in ("core", "vcl", "units") or include == "platform/Platform.h"
    if layer == "platform" and backend is None:
        return top == "core" or (top == "platform" and include.count("/") == 1)
    # A backend.
    if include == ENTRY:
        return file_name in BACKEND_MAINS
    if top in ("core", "vcl") or (top == "platform" and include.count("/") == 1):
        return True
    if top is None:
        folders = [backend] + SHARED_FOLDERS.get(backend, [])
        if file_name in BACKEND_MAINS:
            folders += MAIN_CHOOSES.get(backend, [])
        return include in SHARED_BY_BACKENDS or any(include in backends.get(f, set()) for f in folders)
    return False


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    src = root / "src"
    # A backend's files, in its sub-folders too.
    backends = {p.name: {f.name for f in p.rglob("*")} for p in (src / "platform").iterdir() if p.is_dir()}
    violations = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES:
            continue
        parts = path.relative_to(src).parts
        layer = parts[0]
        backend = parts[1] if layer == "platform" and len(parts) > 2 else None
        text = path.read_text(encoding="utf-8", errors="replace")
        if layer in PORTABLE:
            for header in SYSTEM_INCLUDE.findall(text):
                if "/" in header or header.endswith(".h"):
                    violations.append(f"{path.relative_to(root)}: #include <{header}>")
        if layer == "platform" and backend is None:
            for header in SYSTEM_INCLUDE.findall(text):
                if DESKTOP_INCLUDE.match(header):
                    violations.append(f"{path.relative_to(root)}: #include <{header}> (a desktop system's)")
        for include in INCLUDE.findall(text):
            if not allowed(layer, backend, path.name, include, backends):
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
