#!/usr/bin/env bash
# Cross-builds the Windows program RupomoSaver.scr (and the helpers of the
# Windows tests) into build-win/ with MinGW-w64, and its installer
# build-win/package/RupomoSaver-<version>-setup.exe with makensis.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build-win"
# Ninja where it is installed; a build folder made before keeps its own.
command -v ninja >/dev/null && export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
cmake -S "${root}" -B "${build}" \
  -DCMAKE_TOOLCHAIN_FILE="${root}/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" \
  -DRUPOMO_BACKEND=win32 -DCMAKE_UNITY_BUILD=ON -DRUPOMO_WERROR=ON
cmake --build "${build}" -j"$(nproc)"
if [[ -f "${build}/RupomoSaver.scr" ]]; then
  echo "built ${build}/RupomoSaver.scr"
else
  echo "RupomoSaver.scr was not built (see the warnings above)" >&2
  exit 1
fi
setup=("${build}"/package/RupomoSaver-*-setup.exe)
if [[ -f "${setup[0]}" ]]; then
  echo "built ${setup[0]}"
else
  echo "the installer was not built: is makensis (package nsis) installed?" >&2
  exit 1
fi
