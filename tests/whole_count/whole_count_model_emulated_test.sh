#!/usr/bin/env bash
# Usage: whole_count_model_emulated_test.sh   (run by CTest in the Arm build,
# with BOARD, SUITE_BIN, WHOLE_COUNT (the Arm build's launcher) and
# WHOLE_COUNT_SPIN (tests/whole_count/whole_count_spin.c, built))
#
# The launcher beside the Cortex-A72 model (board.sh --model): it marks its
# window for the model, so the model's record holds the launcher's window
# (group 63) with the instructions of the spin program's run and of the
# launcher's own path around its exec and wait, which the kernel's group,
# enabled at the exec and counting to the exit, leaves out. The model's
# count must lie 0 to the runner's bound for a whole process's window above
# the kernel's.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
: "${WHOLE_COUNT:?WHOLE_COUNT must name the launcher of the Arm build}"
: "${WHOLE_COUNT_SPIN:?WHOLE_COUNT_SPIN must name the built spin program}"

# The runner's bound (tools/suite_runner/runner_model.cpp's launcher path):
# measured 392 above the kernel on both boards, for this program and a
# dynamically linked one alike.
bound=450

board_cpu=cortex-a72
board_boot --model --under "$WHOLE_COUNT" "$WHOLE_COUNT_SPIN"
errors=$SUITE_TMP/board/1.whole_count_spin.stderr
record=$SUITE_TMP/board/1.whole_count_spin.model
expect_eq "the spin program's exit status" 0 "$(cat "$SUITE_TMP/board/1.whole_count_spin.status")"
counted=$(sed -n 's/^whole_count: event 0:0x1 [^:]*: count \([0-9]*\) .*/\1/p' "$errors")
windows=$(grep -c '^window 63\.' "$record" || true)
expect_eq "the model's windows of the launcher's group" 1 "$windows"
modelled=$(awk '$1 == "window" && $2 == "63.1" { for (n = 3; n < NF; n += 2) if ($n == "instructions") print $(n + 1) }' "$record")
if [[ -z $counted || -z $modelled ]]; then
    suite_fail "both counts of instructions: the kernel's '$counted', the model's '$modelled'"
    sed 's/^/  | /' "$errors" "$record"
else
    above=$((modelled - counted))
    if ((above >= 0 && above <= bound)); then
        suite_pass "the model's $modelled instructions lie $above above the kernel's $counted"
    else
        suite_fail "the model's $modelled instructions lie $above above the kernel's $counted (allowed 0 to $bound)"
    fi
fi
suite_finish
