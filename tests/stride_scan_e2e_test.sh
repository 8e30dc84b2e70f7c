#!/usr/bin/env bash
# Usage: stride_scan_e2e_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH)
#
# End-to-end test of stride_scan under the stand-in: the whole output for
# the default walk in two locales and for short or empty walks, step counts
# it must refuse before writing anything, and a refused leader after the
# parameter lines.
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/e2e_data_access.sh"

# parameters STEPS: the four parameter lines as en_US.UTF-8 writes them,
# with STEPS already grouped.
parameters() {
    printf 'Number of array elements: 1,073,741,824\nStride:                   128\nNumber of steps:          %s\nNumber of iterations:     128\n' "$1"
}

# The whole output as en_US.UTF-8 writes it, the clock masked. The array is
# never written, so the sum is 0 for any walk.
output() {
    parameters "$1"
    echo 'Clock() time: #.### sec (0.000001 resolution)'
    echo 'Sum: 0'
    data_access_report
}

# Complete runs: locale | arguments | the step count as en_US prints it |
# how the output differs from en_US's. The program takes the locale before
# its first line, so under de_DE (groups with '.', decimal ',') every line
# changes, the clock line included; POSIX groups nothing. No text of the
# output holds ',' or '.' but the numbers. The default walk makes 2^30
# loads, seconds under the emulator, so it runs twice only; the other
# walks are short or empty.
complete_cases=(
    "en_US.UTF-8||8,388,608|cat"
    "POSIX||8,388,608|tr -d ,"
    "en_US.UTF-8|100abc|100|cat"
    "en_US.UTF-8|0|0|cat"
    "en_US.UTF-8|-5|-5|cat"
    "en_US.UTF-8|abc|0|cat"
    "de_DE.UTF-8|5000 7|5,000|tr ,. .,"
)
for entry in "${complete_cases[@]}"; do
    IFS='|' read -r locale arguments steps transform <<<"$entry"
    read -ra argv <<<"$arguments"
    label="complete run, locale $locale, arguments '$arguments'"
    LC_ALL=$locale suite_run stride_scan "${argv[@]}"
    mask_clock "$SUITE_OUT"
    expect_eq "$label: exit status" 0 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" < <(output "$steps" | $transform)
    expect_empty "$label: standard error" "$SUITE_ERR"
done

# Step counts beyond the array, as strtol reads them: just above the
# limit, one that a 32-bit int would wrap to 100, and one beyond strtol's
# range. Only the first argument counts.
limit_message="stride_scan: the number of steps must be at most 8388608"
refused_steps=("8388609" "4294967396" "99999999999999999999" "8388609 100")
for steps in "${refused_steps[@]}"; do
    label="refused step count '$steps'"
    read -ra argv <<<"$steps"
    LC_ALL=en_US.UTF-8 suite_run stride_scan "${argv[@]}"
    expect_eq "$label: exit status" 2 "$SUITE_STATUS"
    expect_empty "$label: standard output" "$SUITE_OUT"
    expect_file_eq "$label: standard error" "$SUITE_ERR" <<<"$limit_message"
done

# A refused leader ends the run after the parameter lines, with the counter
# library's two lines on standard error. The run stops before the walk, so
# it also shows cheaply that the limit itself is accepted.
label="steps '8388608', refused leader"
LC_ALL=en_US.UTF-8 PERF_STAND_IN_REFUSE='#1=EACCES' suite_run stride_scan 8388608
expect_eq "$label: exit status" 1 "$SUITE_STATUS"
expect_file_eq "$label: standard output" "$SUITE_OUT" < <(parameters 8,388,608)
expect_lines "$label: standard error" "$SUITE_ERR" "peAddLeader: Permission denied" "Error opening leader 8"

suite_finish
