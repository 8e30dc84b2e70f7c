#!/usr/bin/env bash
# Usage: scripts/test.sh
# Sets up what is missing, builds the suite for this machine and for 32-bit
# Arm, and then runs every test of both builds: the Arm ones under qemu's user
# mode, and the board tests on emulated Arm boards (board/board.sh),
# which are prepared first and skipped where they cannot be. Among the Arm
# tests the main job runs once on the builds just made (scripts/run.sh
# --builds build --out build/arm/main_job/results), and the tests of the
# whole programs on the boards and of the README's main-job sample read
# its results; what it printed is kept in build/arm/main_job.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/tree_lock.sh"
source "$top/scripts/script_help.sh"
script_takes_no_arguments "$0" "usage: scripts/test.sh" "$@"
hold_tree_lock scripts/test.sh

# took STEP: how long the step that just ended took, so that a log shows
# where the time goes.
took() {
  echo "== $1: $((SECONDS - started)) s"
  started=$SECONDS
}
started=$SECONDS

"$top/scripts/setup.sh"
"$top/board/board.sh" --prepare || echo "test: the board tests will be skipped" >&2
took "set-up"
# Both builds first: the host's runner runs the Arm build on the board.
for kind in host arm; do
  echo "== $kind build =="
  "$top/scripts/build.sh" "$kind"
  took "$kind build"
done
status=0
for kind in host arm; do
  echo "== $kind tests =="
  (cd "$top" && ctest --preset "$kind" -j "$(nproc)") || status=1
  took "$kind tests"
done
exit $status
