#!/usr/bin/env bash
# Usage: flip_branch_e2e_test.sh [complete|arguments|refusals]...   (run by
# CTest, which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH;
# with no case named, all cases run)
#
# End-to-end test of flip_branch under the stand-in: the whole output of a
# complete run, the same with ignored arguments in another locale, and
# refused opens. A complete run scans 4,000,000,000 bytes, about a minute
# under the emulator, so each of the two is a case of its own.
source "$(dirname "$0")/e2e_lib.sh"

# What each raw event of the instruction group gains per counting window;
# a program that counted more than one window shows multiples of these.
# 4:8 instructions retired, 4:17 cycles, 4:118 branches (software changes
# of the PC), 4:16 mispredicted, 4:18 predicted, 4:27 instructions
# speculated. All but the mispredicts need more than 32 bits.
export PERF_STAND_IN_COUNTS=4:8=24000000000,4:17=16000000000,4:118=8000000000,4:16=2000000000,4:18=6000000001,4:27=30000000000
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# The report as en_US.UTF-8 writes it: the speculated instructions print
# second. 24e9 instructions over 16e9 cycles is 1.500 and over 30e9
# speculated 0.800; 8e9 branches are 333.333 per thousand instructions, a
# quarter of them mispredicted.
report() {
    cat <<'EOF'
Instructions ret'd:  24,000,000,000
Instructions spec'd: 30,000,000,000
CPU cycles:          16,000,000,000
Branch speculated :  8,000,000,000
Branch mispredicted: 2,000,000,000
Branch predicted     6,000,000,001
Instructions per cycle:  1.500
Retired/spec'd ratio:    0.800
Branches per 1000 (PTI): 333.333
Branch mispredict ratio: 0.250
EOF
}

# complete_run LOCALE TRANSFORM [ARGS...]: the whole output, the report
# passed through TRANSFORM. The clock line is written before the report
# takes the locale, so it keeps '.' in any locale; no text of the banner or
# the labels holds ',' or '.'.
complete_run() {
    local locale=$1 transform=$2
    shift 2
    local label="complete run, locale $locale, arguments '$*'"
    LC_ALL=$locale suite_run flip_branch "$@"
    mask_clock "$SUITE_OUT"
    expect_eq "$label: exit status" 0 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" < <(
        flip_branch_banner
        echo 'Clock() time: #.### sec (0.000001 resolution)'
        report | $transform)
    expect_empty "$label: standard error" "$SUITE_ERR"
}

case_complete() {
    complete_run en_US.UTF-8 cat
}

# de_DE groups with '.' and uses ',' as its decimal point.
case_arguments() {
    complete_run de_DE.UTF-8 "tr ,. .," ignored --flag 42
}

# Refused opens: the stand-in setting and the counter library's two lines
# (config in hexadecimal). The banner is written before the group is
# opened, so it stays; nothing follows it. 4:27 is the last member.
refusal_cases=(
    "#1=EACCES|peAddLeader: Permission denied|Error opening leader 8"
    "4:27=EOPNOTSUPP|peAddEvent: Operation not supported|Error opening event 1b"
)
case_refusals() {
    local entry refuse error_line1 error_line2 label
    for entry in "${refusal_cases[@]}"; do
        IFS='|' read -r refuse error_line1 error_line2 <<<"$entry"
        label="refused $refuse"
        LC_ALL=en_US.UTF-8 PERF_STAND_IN_REFUSE=$refuse suite_run flip_branch
        expect_eq "$label: exit status" 1 "$SUITE_STATUS"
        expect_file_eq "$label: standard output" "$SUITE_OUT" < <(flip_branch_banner)
        expect_lines "$label: standard error" "$SUITE_ERR" "$error_line1" "$error_line2"
    done
}

suite_cases "complete arguments refusals" "$@"
suite_finish
