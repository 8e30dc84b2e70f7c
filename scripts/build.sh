#!/usr/bin/env bash
# Usage: scripts/build.sh host|arm
# Configures and builds the suite with the CMake preset of that name:
# build/host (this machine) or build/arm (cross-built for 32-bit Arm
# hard-float, tests run under qemu). With SUITE_WARNINGS_AS_ERRORS=1 in the
# environment (as CI sets it) every warning fails the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/tree_lock.sh"
source "$top/scripts/script_help.sh"
usage="usage: scripts/build.sh host|arm"
script_help_if_asked "$0" "$usage" "$@"
kind=${1:?$usage}
[[ $kind == host || $kind == arm ]] || { echo "$usage" >&2; exit 2; }
hold_tree_lock scripts/build.sh

werror=OFF
[[ ${SUITE_WARNINGS_AS_ERRORS-} != 1 ]] || werror=ON
cd "$top"
cmake --preset "$kind" -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror" >/dev/null
cmake --build --preset "$kind" -j "$(nproc)"
