#!/usr/bin/env bash
# Cross-builds the Windows tree (MinGW-w64) and runs its tests under Wine on
# a virtual screen. Called by ctest in the Linux tree (label "windows"):
#   run_windows_tests.sh <source folder> <cross build folder>
# The Wine prefix lives in the build folder, so later runs start fast.
set -euo pipefail
src="$1"
build="$2"

jobs="$(nproc)"
if [ "$jobs" -gt 3 ]; then jobs=3; fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -G Ninja -S "$src" -B "$build" \
    --toolchain "$src/cmake/toolchains/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$jobs"

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
# No Mono or Gecko install dialog; no debug chatter.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i
  wineserver -w
fi

status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 || status=$?
# Ends the Wine server of this prefix (started by the runs above).
wineserver -k || true
exit "$status"
