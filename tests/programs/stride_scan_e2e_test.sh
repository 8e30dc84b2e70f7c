#!/usr/bin/env bash
# Usage: stride_scan_e2e_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH)
#
# End-to-end test of stride_scan under the stand-in: the whole output for
# the default walk in two locales and for short or empty walks, step counts
# it must refuse before writing anything, and a refused leader after the
# parameter lines.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_data_access.sh"

# parameters STEPS: the four parameter lines as en_US.UTF-8 writes them,
# with STEPS already grouped.
parameters() {
    printf 'Number of array elements: 1,073,741,824\nStride:                   128\nNumber of steps:          %s\nNumber of iterations:     128\n' "$1"
}

# output STEPS [LOCALE]: the whole output as en_US.UTF-8 (or LOCALE) writes
# it, the clock masked. The program takes the locale before its first line,
# so under de_DE (groups with '.', decimal ',') every line changes, the
# clock line included; POSIX groups nothing. No text of the output holds
# ',' or '.' but the numbers. The array is never written, so the sum is 0
# for any walk.
output() {
    {
        parameters "$1"
        echo 'Clock() time: #.### sec (0.000001 resolution)'
        echo 'Sum: 0'
        data_access_report
    } | in_locale "${2-}"
}

# Complete runs, the step count as en_US prints it. The default walk makes
# 2^30 loads, seconds under the emulator, so it runs twice only; the other
# walks are short or empty.
suite_table stride_scan \
    "en_US.UTF-8|||0|output 8,388,608" \
    "POSIX|||0|output 8,388,608 POSIX" \
    "en_US.UTF-8||100abc|0|output 100" \
    "en_US.UTF-8||0|0|output 0" \
    "en_US.UTF-8||-5|0|output -5" \
    "en_US.UTF-8||abc|0|output 0" \
    "de_DE.UTF-8||5000 7|0|output 5,000 de_DE.UTF-8"

# Step counts beyond the array, as strtol reads them: just above the
# limit, one that a 32-bit int would wrap to 100, and one beyond strtol's
# range. Only the first argument counts. Then a refused leader, which ends
# the run after the parameter lines, with the counter library's two lines
# on standard error; the run stops before the walk, so it also shows
# cheaply that the limit itself is accepted.
limit_message="stride_scan: the number of steps must be at most 8388608"
suite_table stride_scan \
    "en_US.UTF-8||8388609|2||$limit_message" \
    "en_US.UTF-8||4294967396|2||$limit_message" \
    "en_US.UTF-8||99999999999999999999|2||$limit_message" \
    "en_US.UTF-8||8388609 100|2||$limit_message" \
    "en_US.UTF-8|#1=EACCES|8388608|1|parameters 8,388,608|peAddLeader: Permission denied|Error opening leader 8"

suite_finish
