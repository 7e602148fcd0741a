#!/usr/bin/env bash
# Cross-builds the Windows tree (MinGW-w64) and runs its tests under Wine on
# a virtual screen. Called by ctest in the Linux tree (label "windows"):
#   run_windows_tests.sh <source folder> <cross build folder>
# The Wine prefix and Wine's home live in the build folder, so later runs
# start fast and nothing is written to the real home.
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

# Wine gets a home of its own in the build folder: it links the prefix's
# user folders to the home's and writes menu entries and icons under the XDG
# folders, none of which may land in the real home. Set after the build, so
# the compiler cache keeps using the user's.
wine_home="$build/wine-home"
mkdir -p "$wine_home"/{home,config,data,cache,runtime}
chmod 700 "$wine_home/runtime"
export HOME="$wine_home/home"
export XDG_CONFIG_HOME="$wine_home/config"
export XDG_DATA_HOME="$wine_home/data"
export XDG_CACHE_HOME="$wine_home/cache"
export XDG_RUNTIME_DIR="$wine_home/runtime"
# The Wine server's socket folder goes to a temporary folder of this run,
# short enough for a socket path, removed at the end.
wine_tmp="$(mktemp -d "${TMPDIR:-/tmp}/lw-wine.XXXXXX")"
trap 'rm -rf "$wine_tmp"' EXIT
export TMPDIR="$wine_tmp"
unset XDG_DESKTOP_DIR XDG_DOCUMENTS_DIR XDG_DOWNLOAD_DIR XDG_MUSIC_DIR XDG_PICTURES_DIR \
  XDG_VIDEOS_DIR XDG_TEMPLATES_DIR XDG_PUBLICSHARE_DIR

# A prefix made before Wine had its own home links its user folders into the
# real home: it is made again.
rm -rf "$build/wineprefix"
export WINEPREFIX="$wine_home/prefix"
export WINEARCH=win64
# No Mono or Gecko install dialog, no menu entries; no debug chatter.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
