#!/usr/bin/env bash
# Usage: busy_sum_e2e_test.sh [complete|arguments]...   (run by CTest, which
# sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH; with no case
# named, all cases run)
#
# End-to-end test of busy_sum under the stand-in: its one line of output
# and that it opens no counter, with and without arguments. A run takes
# seconds natively and about half a minute under the emulator, so each
# case is one run.
source "$(dirname "$0")/../support/e2e_lib.sh"

unset PERF_STAND_IN_COUNTS PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# A log that stays empty proves nothing unless the stand-in, launched the
# same way, does write it: a short stride_scan walk opens its six counters
# and must show them there.
check_log_is_written() {
    local log=$SUITE_TMP/control.log
    PERF_STAND_IN_LOG=$log suite_run stride_scan 0
    expect_eq "control: stride_scan's exit status" 0 "$SUITE_STATUS"
    expect_eq "control: opens in the stand-in's log" 6 "$(grep -c '^open ' "$log" 2>/dev/null || true)"
}

# busy_sum_run LOCALE [ARGS...]: the sum as plain digits, in any locale,
# and not one request to the stand-in (no open, control request or read).
busy_sum_run() {
    local locale=$1
    shift
    local label="locale $locale, arguments '$*'" log=$SUITE_TMP/busy_sum.log
    check_log_is_written
    LC_ALL=$locale PERF_STAND_IN_LOG=$log suite_run busy_sum "$@"
    expect_eq "$label: exit status" 0 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" <<<"Sigma: 2000000001000000000"
    expect_empty "$label: standard error" "$SUITE_ERR"
    expect_empty "$label: the stand-in's log" "$log"
}

case_complete() {
    busy_sum_run en_US.UTF-8
}

case_arguments() {
    busy_sum_run de_DE.UTF-8 ignored --flag 42
}

suite_cases "complete arguments" "$@"
suite_finish
