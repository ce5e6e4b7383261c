#!/usr/bin/env bash
# Installs the Debian packages the project needs. Safe to run again: it does
# nothing when all of them are there.
#
#   bash scripts/install-deps.sh --run   # building and running the Linux saver and the renderer
#   bash scripts/install-deps.sh --build # that, and building the Linux tests and benchmarks
#   bash scripts/install-deps.sh         # that, and everything the tests, the Windows build,
#                                        # the benchmarks, fuzzing and packaging need
set -euo pipefail

which=all
case "${1:-}" in
  --run) which=run ;;
  --build) which=build ;;
  "") ;;
  *) echo "install-deps.sh: unknown option '$1' (--run or --build)" >&2; exit 2 ;;
esac

# Building and running the native saver (scripts/run.sh).
run_packages=(
  cmake ninja-build g++ make pkg-config
  # images for the renderer and the art generator
  libpng-dev libgif-dev
  # Linux desktop backend; xdpyinfo tells run.sh whether there is a display
  libx11-dev libxext-dev libgtk-3-dev fonts-ipafont-gothic x11-utils
  # its catalogues (msgfmt; xgettext and msgcmp for their test)
  gettext
  # its Wayland backend: the client library, the protocol generator and
  # Debian's protocol descriptions
  libwayland-dev wayland-protocols
  # the desktop's picture on GNOME (Mutter's screen cast, through PipeWire)
  # and KDE Plasma (KWin's screenshots), over D-Bus (GIO comes with GTK)
  libpipewire-0.3-dev
  # the idle watcher (rupomosaver --idle): the X server's saver (libXss) and
  # KDE's idle protocol, the one sway 1.7 offers
  libxss-dev plasma-wayland-protocols
)

# Building the Linux tests and benchmarks: the first build of the test
# command needs no more than these.
build_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # X11 backend tests: the pointer probe (XFixes)
  libxfixes-dev
  # the build flags Debian's packages are built with (dpkg-buildflags)
  dpkg-dev
  # the layer check and the package's files are written by Python scripts
  python3
)

# Everything else: the tools the tests drive, the Windows build, fuzzing.
packages=(
  # end-to-end tests on a virtual display
  xvfb xdotool x11-apps xauth
  # every test program's private D-Bus session bus (tests/x11/support/SessionBus.h)
  dbus-daemon
  # the display scale a desktop publishes (xrdb: Xft.dpi)
  x11-xserver-utils
  # the hack mode under the real screen-saver daemon, on one and on two
  # monitors (Xephyr with two Xinerama screens), and under the real screen
  # locker
  xscreensaver xserver-xephyr xsecurelock
  # peers of bench/cpu_side_by_side.py (not run in CI): rocks and noseguy
  # (distort comes with xscreensaver)
  xscreensaver-data-extra
  # the saver under a window manager
  openbox
  # the Debian package: checks, lint, the manual as man renders it
  file lintian man-db
  # Wayland end-to-end tests: headless sway (its background through swaybg),
  # screenshots, keys, the protocol code generator and its descriptions,
  # and Weston and Mutter (in a D-Bus session of its own) for the compositors
  # without layer-shell
  sway swaybg grim wtype wayland-utils libwayland-dev wayland-protocols weston mutter dbus-daemon
  # the desktop's picture on Mutter (PipeWire and WirePlumber beside it) and
  # on KWin; a window of a picture there (weston-image, in weston)
  pipewire wireplumber kwin-wayland
  # the idle watcher's tests and a locker that holds the keyboard while
  # the saver starts: swaylock on sway; Mutter's test-only call
  # (gdbus); KWin (above) for its ext-idle-notify
  swaylock libglib2.0-bin
  # Windows build and its tests
  g++-mingw-w64-x86-64 wine wine64
  # the Windows installer (makensis)
  nsis
  # Windows tests: the pictures their driver reads and writes, and locale
  # data for Wine's code pages
  python3-pil locales
  # fuzzing (scripts/fuzz.sh): clang, its libFuzzer and sanitizer runtimes,
  # and llvm-symbolizer for readable reports; lld links the sanitizer build
  clang libclang-rt-14-dev llvm lld
)

case "$which" in
  run) packages=("${run_packages[@]}") ;;
  build) packages=("${run_packages[@]}" "${build_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${build_packages[@]}" "${packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
