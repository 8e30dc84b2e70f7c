#!/usr/bin/env bash
# Usage: whole_count_emulated_test.sh   (run by CTest in the Arm build, with
# BOARD, SUITE_BIN, WHOLE_COUNT (the Arm build's launcher) and
# WHOLE_COUNT_SPIN (tests/whole_count/whole_count_spin.c, built))
#
# The launcher on the emulated Cortex-A72 board, counting a program of
# known instructions whole: a group enabled at its exec and read after its
# exit counts the program's own instructions and what the kernel adds around
# the two. The spin program has no C library and no loader, so the count
# must lie 0 to `allowance` above its 2,000,004 instructions.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
: "${WHOLE_COUNT:?WHOLE_COUNT must name the launcher of the Arm build}"
: "${WHOLE_COUNT_SPIN:?WHOLE_COUNT_SPIN must name the built spin program}"

# Measured on both boards (the Cortex-A15's armhf kernel, the Cortex-A72's
# arm64 kernel in compat mode): 2,000,004 exactly, the exec's return and the
# exit's entry being the kernel's. 200 leaves room for another kernel's way
# round the two, and a loop one instruction longer a pass is a million
# above it.
expected=2000004
allowance=200

board_cpu=cortex-a72
board_boot --under "$WHOLE_COUNT --events inst_retired,0:1" "$WHOLE_COUNT_SPIN"
errors=$SUITE_TMP/board/1.whole_count_spin.stderr
expect_eq "the spin program's exit status" 0 "$(cat "$SUITE_TMP/board/1.whole_count_spin.status")"
# Both events count instructions: the board's PMU's own by its name, and
# the kernel's generic one.
lines=0
while read -r line; do
    lines=$((lines + 1))
    event=${line#whole_count: event }
    event=${event%%: *}
    if [[ $line =~ count\ ([0-9]+)\ enabled\ ([0-9]+)\ running\ ([0-9]+)$ ]]; then
        count=${BASH_REMATCH[1]} enabled=${BASH_REMATCH[2]} running=${BASH_REMATCH[3]}
        above=$((count - expected))
        if ((above >= 0 && above <= allowance)); then
            suite_pass "$event: $count instructions, $above above the program's own"
        else
            suite_fail "$event: $count instructions, $above above the program's own $expected (allowed 0 to $allowance)"
        fi
        expect_eq "$event ran all its enabled time" "$enabled" "$running"
    else
        suite_fail "$event has a count: $line"
    fi
done < <(grep '^whole_count: event ' "$errors")
expect_eq "the launcher's lines" 2 "$lines"
((lines == 2)) || sed 's/^/  | /' "$errors"
suite_finish
