#!/usr/bin/env bash
# Usage: scripts/build.sh host|arm
# Configures and builds the suite in build/host (this machine) or build/arm
# (cross-built for 32-bit Arm hard-float, tests run under qemu).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: scripts/build.sh host|arm}

case $kind in
  host) toolchain=() ;;
  arm) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/arm-linux-gnueabihf.cmake") ;;
  *) echo "usage: scripts/build.sh host|arm" >&2; exit 2 ;;
esac

cmake -S "$top" -B "$top/build/$kind" "${toolchain[@]}" >/dev/null
cmake --build "$top/build/$kind" -j "$(nproc)"
