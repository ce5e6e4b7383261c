#!/usr/bin/env bash
# Installs what is missing, builds everything (Linux, headless tools, the
# Windows .scr) and runs the whole test suite, then runs it again under
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
if [ -f scripts/build-win.sh ]; then
  bash scripts/build-win.sh
fi
ctest --test-dir build --output-on-failure -j"$jobs"

# The sanitizer build runs the same tests but those that drive the Windows
# build, which it does not rebuild.
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DRUPOMO_SANITIZE=ON -DRUPOMO_BUILD_BENCH=OFF
cmake --build build-san -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j"$jobs" -LE wine
