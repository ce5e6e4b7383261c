#!/usr/bin/env bash
# Installs what is missing, builds everything (Linux, headless tools, the
# Windows .scr) and runs the whole test suite, then runs it again under
# AddressSanitizer and UBSan, with the fuzz targets and a soak run.
#
# Many tests spend their time waiting on a window, a process or Wine, so
# each test phase has a build or a CPU-bound job running beside it, at a
# lower priority so that the tests keep their pace.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=2
phase() { echo "=== $* ($(date +%T), ${SECONDS}s)"; }

# Waits for the background job $1, named $2, whose output is in $3; prints
# that output when it failed, its last line otherwise. Returns its status.
finish() {
  local status=0
  wait "$1" || status=$?
  if ((status != 0)); then
    cat "$3"
    echo "$2 failed (status $status)" >&2
  else
    tail -n 1 "$3"
  fi
  return "$status"
}

phase "configure and build (native)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

phase "tests (native), beside the Windows build"
mkdir -p logs
nice -n 10 bash scripts/build-win.sh > logs/build-win.log 2>&1 &
win_build=$!
native_status=0
ctest --test-dir build --output-on-failure -j"$jobs" -LE wine || native_status=$?
phase "waiting for the Windows build"
win_status=0
finish "$win_build" "the Windows build" logs/build-win.log || win_status=$?
if ((native_status != 0 || win_status != 0)); then
  echo "the native tests (status ${native_status}) or the Windows build (status ${win_status}) failed" >&2
  exit 1
fi

# clang: it builds the sanitized tests in half the time gcc takes, and the
# fuzz targets come out of the same build. The code under test is optimised
# as the sanitizers advise (-O1), with the line tables their reports need
# instead of full debug information.
phase "tests under Wine, beside the sanitizer build"
san_flags="-O1 -gline-tables-only -DNDEBUG"
CC=clang CXX=clang++ cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$san_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$san_flags" \
  -DRUPOMO_SANITIZE=ON -DRUPOMO_FUZZ=ON -DRUPOMO_BUILD_BENCH=OFF > logs/build-san.log
nice -n 10 cmake --build build-san -j"$jobs" >> logs/build-san.log 2>&1 &
san_build=$!
wine_status=0
ctest --test-dir build --output-on-failure -j"$jobs" -L wine || wine_status=$?
phase "waiting for the sanitizer build"
san_status=0
finish "$san_build" "the sanitizer build" logs/build-san.log || san_status=$?
if ((wine_status != 0 || san_status != 0)); then
  echo "the tests under Wine (status ${wine_status}) or the sanitizer build (status ${san_status}) failed" >&2
  exit 1
fi

# The sanitizer build runs the same tests but those that drive the Windows
# build, which it does not rebuild. Beside them, kept short: every fuzz
# target for a fixed number of runs, then the renderer's memory over a short
# soak. scripts/fuzz.sh and scripts/soak.sh without --ci run them long.
phase "tests (sanitizers), beside the fuzz targets and the soak"
(
  nice -n 10 bash scripts/fuzz.sh --ci --build build-san
  nice -n 10 bash scripts/soak.sh --ci --build build-san
) > logs/fuzz-and-soak.log 2>&1 &
fuzz_and_soak=$!
san_tests_status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j"$jobs" -LE wine || san_tests_status=$?
phase "waiting for the fuzz targets and the soak"
fuzz_status=0
wait "$fuzz_and_soak" || fuzz_status=$?
grep -E '^(fuzz|soak)' logs/fuzz-and-soak.log || true
if ((fuzz_status != 0)); then
  cat logs/fuzz-and-soak.log
fi
if ((san_tests_status != 0 || fuzz_status != 0)); then
  echo "the sanitizer tests (status ${san_tests_status}) or the fuzz targets and soak (status ${fuzz_status}) failed" >&2
  exit 1
fi
phase "done"
