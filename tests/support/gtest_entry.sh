#!/usr/bin/env bash
# Usage: gtest_entry.sh COMMAND [ARGS...]
#
# Runs a GoogleTest binary (COMMAND, with the emulator in front of it under
# qemu) as one CTest entry. Its output is shown without the lines of the
# cases that passed in silence (a "[ RUN      ]" line followed at once by
# its "[       OK ]" line), the suites' banners and blank lines, so what is
# left names every failing and every skipped case, with their messages,
# and the summary; a case that crashed the binary keeps its "[ RUN      ]"
# line. The exit status is the binary's, but 77 (CTest's skip) where every
# case that ran was skipped, and 1 where no case ran at all, since a filter
# that matches nothing proves nothing.
set -euo pipefail

output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"$@" >"$output" 2>&1 || status=$?

awk '
  /^\[----------\] / || /^$/ { next }
  /^\[ RUN      \] / { if (held != "") print held; held = $0; next }
  /^\[       OK \] / && held != "" {
    name = substr(held, 14)
    if ($0 == "[       OK ] " name || index($0, "[       OK ] " name " (") == 1) { held = ""; next }
  }
  { if (held != "") { print held; held = "" } print }
  END { if (held != "") print held }
' "$output"

# The summary: "[==========] N tests from M test suites ran." and, where
# some were skipped, "[  SKIPPED ] K tests, listed below:".
ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$output" | tail -n 1)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$output" | tail -n 1)
if ((status != 0)); then
  [[ -n $ran ]] || echo "gtest_entry: the binary ended with status $status before its summary"
  exit "$status"
fi
if [[ -z $ran ]]; then
  echo "gtest_entry: the binary printed no summary of the cases it ran"
  exit 1
fi
if ((ran == 0)); then
  echo "gtest_entry: no case ran"
  exit 1
fi
if ((${skipped:-0} == ran)); then
  echo "gtest_entry: every case that ran ($ran) was skipped"
  exit 77
fi
if ((${skipped:-0} > 0)); then
  echo "gtest_entry: $skipped of the $ran cases that ran were skipped (named above), the others passed"
fi
exit 0
