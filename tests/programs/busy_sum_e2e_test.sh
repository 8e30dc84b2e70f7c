#!/usr/bin/env bash
# Usage: busy_sum_e2e_test.sh [complete|arguments]...   (run by CTest, which
# sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH; with no case
# named, all cases run)
#
# End-to-end test of busy_sum under the stand-in: its one line of output
# and that it opens no counter, without arguments, and in another locale
# with ignored arguments and its report lost at the end (which it must
# report). A run takes seconds natively and about half a minute under the
# emulator, so each case is one run.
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

# busy_sum_run TABLE LOCALE [ARGS...]: the sum as plain digits, in any
# locale, checked by TABLE (suite_table, or suite_table_cut for the output
# cut short), and not one request to the stand-in (no open, control request
# or read). The log would show one even with the output cut short, whose
# size limit lets the log have a line's start.
busy_sum_run() {
    local table=$1 locale=$2 log=$SUITE_TMP/busy_sum.log
    shift 2
    check_log_is_written
    PERF_STAND_IN_LOG=$log "$table" busy_sum "$locale||$*|0|echo 'Sigma: 2000000001000000000'"
    expect_empty "locale $locale, arguments '$*': the stand-in's log" "$log"
}

case_complete() {
    busy_sum_run suite_table en_US.UTF-8
}

case_arguments() {
    busy_sum_run suite_table_cut de_DE.UTF-8 ignored --flag 42
}

suite_cases "complete arguments" "$@"
suite_finish
