#!/usr/bin/env bash
# Installs what is missing, builds everything (Linux, headless tools, the
# Windows .scr) and runs the whole test suite, then runs it again under
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=2
phase() { echo "=== $* ($(date +%T), ${SECONDS}s)"; }

phase "configure and build (native)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
phase "build the Windows program"
bash scripts/build-win.sh

phase "tests (native)"
ctest --test-dir build --output-on-failure -j"$jobs" -LE wine

# The Windows cases spend most of their time waiting on Wine, so the
# sanitizer build runs beside them, at a lower priority.
phase "tests under Wine, beside the sanitizer build"
# clang: it builds the sanitized tests in half the time gcc takes, and the
# fuzz targets come out of the same build.
CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUPOMO_SANITIZE=ON \
  -DRUPOMO_FUZZ=ON -DRUPOMO_BUILD_BENCH=OFF
nice -n 10 cmake --build build-san -j"$jobs" > build-san/build.log 2>&1 &
san_build=$!
wine_status=0
ctest --test-dir build --output-on-failure -j"$jobs" -L wine || wine_status=$?
phase "waiting for the sanitizer build"
san_status=0
wait "$san_build" || san_status=$?
if ((san_status != 0)); then cat build-san/build.log; else tail -n 1 build-san/build.log; fi
if ((wine_status != 0 || san_status != 0)); then
  echo "the tests under Wine (status ${wine_status}) or the sanitizer build (status ${san_status}) failed" >&2
  exit 1
fi

# The sanitizer build runs the same tests but those that drive the Windows
# build, which it does not rebuild.
phase "tests (sanitizers)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j"$jobs" -LE wine

# Fuzzing and soak, kept short here: every fuzz target for a fixed number of
# runs, then the renderer's memory over a short soak, both in the sanitizer
# build. scripts/fuzz.sh and scripts/soak.sh without --ci run them long.
phase "fuzz targets, short"
bash scripts/fuzz.sh --ci --build build-san
phase "soak, short"
bash scripts/soak.sh --ci --build build-san
phase "done"
