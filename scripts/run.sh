#!/usr/bin/env bash
# Builds the saver and starts it on the current display, Wayland or X11.
# Without either it says so and renders the demo GIF with the offline
# renderer instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --run
# A build folder made before keeps its own generator.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
# Only the two programs: the tests' and benchmarks' libraries may not be there.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DRUPOMO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target rupomosaver rupomosaver-render

# A Wayland compositor's socket (the saver then runs there), else an X
# display that answers.
wayland_socket=${WAYLAND_DISPLAY:-}
if [ -n "$wayland_socket" ] && [[ $wayland_socket != /* ]]; then
  wayland_socket=${XDG_RUNTIME_DIR:-/nonexistent}/$wayland_socket
fi
if { [ -n "$wayland_socket" ] && [ -S "$wayland_socket" ]; } ||
   { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  exec build/bin/rupomosaver /s
fi
echo "No display to run the saver on; rendering ten seconds of it to saver-demo.gif instead."
build/bin/rupomosaver-render --size 640x360 --frequency 8 --ticks 333 --gif saver-demo.gif
echo "Wrote saver-demo.gif"
