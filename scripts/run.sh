#!/usr/bin/env bash
# Usage: scripts/run.sh
# Sets up what is missing, builds the suite for this machine and runs its
# main job with the machine's own counters.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/setup.sh"
"$top/scripts/build.sh" host >/dev/null
bin=$top/build/host/programs

status=0
"$bin/grid_generic" || status=$?
if ((status != 0)); then
  echo "grid_generic could not open its counters here; to see it run under the stand-in, use: LD_PRELOAD=$top/build/host/perf_stand_in/libperf_stand_in.so $bin/grid_generic"
fi
exit $status
