#!/usr/bin/env python3
"""The layer check on a small tree: each include below is added to an
otherwise sound tree, and the check must find exactly the ones that break the
layers (check_layers.py says which)."""
import contextlib
import importlib.util
import io
import pathlib
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("check_layers", HERE / "check_layers.py")
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

TREE = ["core/Random.h", "units/RupomoSaver.h", "platform/Platform.h", "platform/linux/LinuxPlatform.h",
        "platform/x11/X11Platform.h", "platform/wayland/WaylandPlatform.h", "platform/win32/Win32Platform.h",
        "app/linux/DisplayChoice.h", "app/linux/main.cpp", "app/win32/Main.cpp"]

# (file, include line, whether it breaks the layers)
CASES = [
    ("app/linux/main.cpp", '#include "units/RupomoSaver.h"', False),
    ("app/linux/main.cpp", '#include "X11Platform.h"', False),
    ("app/linux/main.cpp", '#include "WaylandPlatform.h"', False),
    ("app/linux/main.cpp", '#include "LinuxPlatform.h"', False),
    ("app/linux/main.cpp", '#include "Win32Platform.h"', True),
    ("app/win32/Main.cpp", '#include "Win32Platform.h"', False),
    ("app/win32/Main.cpp", '#include "X11Platform.h"', True),
    ("app/win32/Main.cpp", '#include "DisplayChoice.h"', True),  # another program's
    ("platform/x11/X11Platform.cpp", '#include "LinuxPlatform.h"', False),
    ("platform/x11/X11Platform.cpp", '#include "units/RupomoSaver.h"', True),
    ("platform/x11/X11Platform.cpp", '#include "WaylandPlatform.h"', True),
    ("platform/linux/main.cpp", '#include "units/RupomoSaver.h"', True),  # a main among the backends
    ("platform/linux/main.cpp", '#include "X11Platform.h"', True),
    ("platform/linux/GtkForm.cpp", "#include <gdk/gdkx.h>", True),
    ("platform/linux/GtkForm.cpp", "#include <gtk/gtk.h>", False),
    ("platform/wayland/WaylandWindow.cpp", '#include "DisplayChoice.h"', True),
    ("units/ShotList.cpp", '#include "platform/x11/X11Platform.h"', True),
    ("units/ShotList.cpp", '#include "platform/Platform.h"', False),
]


def breaks(file, line):
    with tempfile.TemporaryDirectory() as root:
        src = pathlib.Path(root) / "src"
        for name in TREE:
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text("")
        target = src / file
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(line + "\n")
        with contextlib.redirect_stdout(io.StringIO()):
            return check_layers.main(["check_layers.py", root]) != 0


def main():
    wrong = [(f, line, expected) for f, line, expected in CASES if breaks(f, line) != expected]
    for f, line, expected in wrong:
        print(f"{f}: {line}: {'not found' if expected else 'found'} to break the layers")
    print(f"{len(CASES) - len(wrong)} of {len(CASES)} cases as expected")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
