#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" default
cd "$root"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
jobs="$(nproc)"
ctest --preset default -j "$jobs"
