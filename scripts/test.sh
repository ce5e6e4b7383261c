#!/usr/bin/env bash
# Installs what is missing, builds everything (Linux, headless tools, the
# Windows .scr) and runs the whole test suite: the unit tests, the package
# and the program end to end (on X11, on the compositors, under Wine)
# against the Release build; the unit tests again and the X11 backend's
# tests under AddressSanitizer and UBSan, with the fuzz targets and a soak
# run.
#
# Many tests spend their time waiting on a window, a process or Wine, so
# each test phase has a build or a CPU-bound job running beside it, at a
# lower priority so that the tests keep their pace.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the first build needs; the rest installs beside it.
bash scripts/install-deps.sh --build
mkdir -p logs
# Ninja keeps both cores busier than make's recursion does. A build folder
# made before keeps its own generator.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

jobs=$(nproc)
# One folder of test locales (ja_JP, en_US) for both builds and the cases
# under Wine: built once, by whichever test asks first.
export RUPOMO_TEST_LOCALES="$PWD/build/test-locales"
phase() { echo "=== $* ($(date +%T), ${SECONDS}s)"; }

# The background jobs (builds, fuzzers) ignore Ctrl-C, as every job started
# with & in a script does: they, and everything they started, are stopped
# when the script ends, however it ends.
background=()
tree_of() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1"); do tree_of "$child"; done
}
stop_background() {
  local pid pids=()
  for pid in "${background[@]}"; do pids+=($(tree_of "$pid")); done
  ((${#pids[@]} == 0)) || kill -TERM "${pids[@]}" 2>/dev/null || true
}
trap 'stop_background; exit 130' INT
trap 'stop_background; exit 143' TERM
trap stop_background EXIT

# Runs a test command while the background job $1, named $2 and writing to
# $3, goes on; then waits for that job. Prints the job's output when it
# failed, else its lines that match $4 (default: its last line). Stops the
# run when either failed.
tests_beside() {
  local job=$1 what=$2 log=$3 summary=$4
  shift 4
  local tests_status=0 job_status=0
  "$@" || tests_status=$?
  phase "waiting for ${what}"
  wait "$job" || job_status=$?
  if ((job_status != 0)); then
    cat "$log"
  elif [ -n "$summary" ]; then
    grep -E "$summary" "$log" || true
  else
    tail -n 1 "$log"
  fi
  if ((tests_status != 0 || job_status != 0)); then
    echo "the tests (status ${tests_status}) or ${what} (status ${job_status}) failed" >&2
    exit 1
  fi
}

# Runs a test command while the Wayland end-to-end tests of build folder $1
# run beside it, three at a time: they mostly wait on their compositors and
# screenshots. Fails when either failed; prints their log when they did.
with_wayland_tests() {
  local dir=$1 status=0 wayland
  shift
  ctest --test-dir "$dir" --output-on-failure -j3 -L wayland > "logs/wayland-${dir}.log" 2>&1 &
  wayland=$!
  "$@" || status=$?
  if wait "$wayland"; then
    grep -E "tests passed|Total Test time" "logs/wayland-${dir}.log"
  else
    cat "logs/wayland-${dir}.log"
    status=1
  fi
  return "$status"
}

phase "configure and build (native), beside installing what the tests drive"
# The install is left to finish whatever happens here: a stopped dpkg
# leaves the system's packages half made.
bash scripts/install-deps.sh > logs/install-deps.log 2>&1 &
install=$!
# Unity units and warnings as errors, as CONVENTIONS.md asks of every build.
strict=(-DCMAKE_UNITY_BUILD=ON -DRUPOMO_WERROR=ON)
native=(-DCMAKE_BUILD_TYPE=Release "${strict[@]}" -DRUPOMO_BUILD_TESTS=ON -DRUPOMO_BUILD_BENCH=ON)
cmake -S . -B build "${native[@]}"
cmake --build build -j"$jobs"
phase "waiting for the install"
if ! wait "$install"; then
  cat logs/install-deps.log
  echo "installing what the tests need failed" >&2
  exit 1
fi
# The tests that drive what was just installed (Wine, lintian) are
# registered when the build is configured again; nothing is rebuilt.
if grep -q '^Installing:' logs/install-deps.log; then
  cmake -S . -B build "${native[@]}" > /dev/null
  cmake --build build -j"$jobs"
fi

phase "tests (native) and on Wayland; beside them the Windows build, then the tests under Wine, and the sanitizer build, then the fuzz targets and the soak"
# clang: it builds the sanitized tests in half the time gcc takes, and the
# fuzz targets come out of the same build. It compiles at -O0, which builds
# its libraries in half the time of -O1, but for the code that the tests,
# fuzz targets and soak run millions of times, which keeps -O1 as the
# sanitizers advise (RUPOMO_HOT_CODE_OPTIONS); with the line tables their
# reports need instead of full debug information; linked by lld, in half the
# time of GNU ld. It runs after the Windows build in priority, which the
# cases under Wine wait for. Once built, every fuzz target runs for a fixed
# number of runs, then the renderer's memory over a short soak
# (scripts/fuzz.sh and scripts/soak.sh without --ci run them long): plain
# CPU work, started as soon as it can, fills the cores while the tests
# wait on windows, compositors and Wine. The sanitized tests wait for the
# native ones to end and for the build (san-built marks its end).
san_flags="-O0 -gline-tables-only -DNDEBUG"
rm -f logs/san-built
(
  status=0
  (
    CC=clang CXX=clang++ nice -n 15 cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="$san_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$san_flags" \
      -DRUPOMO_HOT_CODE_OPTIONS=-O1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
      -DRUPOMO_SANITIZE=ON -DRUPOMO_FUZZ=ON -DRUPOMO_BUILD_BENCH=OFF -DRUPOMO_PROGRAM_TESTS=OFF "${strict[@]}"
    nice -n 15 cmake --build build-san -j"$jobs"
  ) > logs/build-san.log 2>&1 || status=$?
  echo "$status" > logs/san-built
  ((status == 0)) || exit "$status"
  nice -n 10 bash scripts/fuzz.sh --ci --build build-san
  nice -n 10 bash scripts/soak.sh --ci --build build-san
) > logs/fuzz-and-soak.log 2>&1 &
san_build_and_fuzz=$!
background+=("$san_build_and_fuzz")

# What the cases under Wine need: the Windows program, and the Wine prefix
# they copy, made here ahead of CTest's win32.prepare, which then finds it
# made (the folder is the one tests/win32/CMakeLists.txt names). Made here
# or not, win32.prepare makes sure of it. The cases start as soon as both
# are there, beside the tests that may still run, at their priority: most
# of their time they wait on Wine.
(
  nice -n 10 bash scripts/build-win.sh > logs/build-win.log 2>&1 &
  win_build=$!
  nice -n 10 /usr/bin/python3 tests/win32/wine_cases.py --template build/tests/win32/wine-template --prepare \
    > logs/wine-prefix.log 2>&1 &
  wine_prefix=$!
  if ! wait "$win_build"; then
    cat logs/build-win.log
    exit 1
  fi
  if ! wait "$wine_prefix"; then
    echo "the Wine prefix was not made ahead (win32.prepare makes it):"
    tail -n 40 logs/wine-prefix.log
  fi
  echo "=== tests under Wine ($(date +%T), ${SECONDS}s)"
  ctest --test-dir build --output-on-failure -j"$jobs" -L wine
) > logs/windows.log 2>&1 &
windows=$!
background+=("$windows")
# The X11 backend's own tests run once, under the sanitizers, below.
if ! with_wayland_tests build ctest --test-dir build --output-on-failure -j"$jobs" -LE '^(wine|wayland|x11)$'; then
  echo "the tests (native) failed" >&2
  exit 1
fi

# The sanitizer build runs every test but those that drive the Windows
# build, which it does not rebuild, and those on a compositor: the unit
# tests, the Wayland backend's pure parts, and the X11 backend's tests on
# Xvfb. It does not build the tests of the program end to end, which ran
# above against the Release build: under the sanitizers they cost twice
# the CPU time. They run beside the cases under Wine that may still run.
phase "waiting for the sanitizer build"
until [ -s logs/san-built ] || ! kill -0 "$san_build_and_fuzz" 2>/dev/null; do sleep 0.2; done
if [ "$(cat logs/san-built 2>/dev/null)" != 0 ]; then
  cat logs/build-san.log
  echo "the sanitizer build failed" >&2
  exit 1
fi
tail -n 1 logs/build-san.log
phase "tests (sanitizers), beside the tests under Wine, the fuzz targets and the soak"
tests_beside "$windows" "the Windows build and the tests under Wine" logs/windows.log \
  '^===|tests passed|Total Test time' \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j"$jobs" -LE 'wine|wayland'
tests_beside "$san_build_and_fuzz" "the fuzz targets and the soak" logs/fuzz-and-soak.log '^(fuzz|soak)' true
phase "done"
