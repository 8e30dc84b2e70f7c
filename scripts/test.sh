#!/usr/bin/env bash
# Usage: scripts/test.sh
# Sets up what is missing, builds the suite for this machine and for 32-bit
# Arm, and runs every test of both builds (the Arm ones under qemu).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/setup.sh"
status=0
for kind in host arm; do
  echo "== $kind build =="
  "$top/scripts/build.sh" "$kind"
  echo "== $kind tests =="
  ctest --test-dir "$top/build/$kind" -j "$(nproc)" --output-on-failure || status=1
done
exit $status
