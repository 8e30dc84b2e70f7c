#!/usr/bin/env bash
# Usage: scripts/run.sh
# Sets up what is missing, builds the suite for this machine and runs its
# main job: every program in turn with the machine's own counters. At the
# end it names, one line each, the programs that could not open their
# counters, with the counter library's message.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/setup.sh"
"$top/scripts/build.sh" host >/dev/null
bin=$top/build/host/programs
programs=(grid_generic grid_memory grid_instr flip_branch link_hop stride_scan busy_sum)

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
refused=()
for program in "${programs[@]}"; do
  echo "== $program =="
  status=0
  "$bin/$program" 2>"$errors" || status=$?
  cat "$errors" >&2
  if ((status != 0)); then
    # The library's perror line and its own text, joined into one line.
    # Status 1 is a group that could not be opened; anything else is not.
    message=$(paste -sd';' "$errors" | sed 's/;/; /g')
    if ((status == 1)); then
      refused+=("$program could not open its counters: ${message:-no message}")
    else
      refused+=("$program ended with exit status $status: ${message:-no message}")
    fi
  fi
done

if ((${#refused[@]} > 0)); then
  echo
  echo "Programs that did not complete:"
  printf '  %s\n' "${refused[@]}"
  echo "To see them run under the stand-in instead, preload it: LD_PRELOAD=$top/build/host/perf_stand_in/libperf_stand_in.so $bin/<program>"
  exit 1
fi
