#!/usr/bin/env bash
# Usage: grid_generic_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH)
#
# End-to-end test of grid_generic: its whole output under the stand-in with
# scripted counts, in two locales and with ignored arguments, and refused
# groups in either run.
source "$(dirname "$0")/e2e_lib.sh"

# What each selector gains per counting window. Both groups lead with 0:1,
# so both reports show 5 instructions; 161 page faults over 5 instructions
# is the per-thousand rate 32200; no L1 D-cache reads makes the miss ratio
# -1.000; the branches need more than 32 bits.
export PERF_STAND_IN_COUNTS=0:1=5,1:2=161,0:3=1234567,3:2=1000,3:65538=999,0:0=2,0:4=12345678901,0:5=123,3:1=4096,3:65537=3000
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# Standard output under en_US.UTF-8, which groups by three with ','.
expected_run1=$SUITE_TMP/run1
expected_run2=$SUITE_TMP/run2
cat >"$expected_run1" <<'EOF'
*************************************
Matrix Mult: Data access events
*************************************
Instructions:      5
Page faults:       161
L1 D-cache reads:  0
L1 D-cache misses: 1,234,567
L2 cache reads:    1,000
L2 cache misses:   999
Page faults (PTI):       32200.000
L1 D-cache reads (PTI):  0.000
L1 D-cache miss ratio:   -1.000
L2 cache reads (PTI):    200000.000
L2 cache miss ratio:     0.999
EOF
cat >"$expected_run2" <<'EOF'
*************************************
Matrix Mult: Instruction events
*************************************
Instructions:   5
CPU cycles:     2
Branches:       12,345,678,901
Branch misses:  123
I-cache reads:  4,096
I-cache misses: 3,000
Instructions per cycle:  2.500
Branches per 1000 (PTI): 2469135780200.000
Branch mispredict ratio: 0.000
L1 I-cache reads (PTI):  819200.000
L1 I-cache miss ratio:   0.732
EOF

# Locale, arguments, and how the output differs from en_US's (no text of
# the banners or labels holds ',' or '.'): de_DE groups with '.' and uses
# ',' as its decimal point. Each complete run holds two full products, which
# take minutes under the emulator, so the cases are few.
complete_cases=(
    "en_US.UTF-8||cat"
    "de_DE.UTF-8|ignored --flag 42|tr ,. .,"
)
for entry in "${complete_cases[@]}"; do
    IFS='|' read -r locale arguments transform <<<"$entry"
    read -ra argv <<<"$arguments"
    label="complete run, locale '${locale}', arguments '${arguments}'"
    LC_ALL=$locale suite_run grid_generic "${argv[@]}"
    expect_eq "$label: exit status" 0 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" < <(cat "$expected_run1" "$expected_run2" | $transform)
    expect_empty "$label: standard error" "$SUITE_ERR"
done

# Refused opens: the stand-in setting, what stays on standard output, and
# the two lines of standard error. The opens of the second run are the 7th
# to the 12th; the config is printed in hexadecimal.
refusal_cases=(
    "#1=EACCES|none|peAddLeader: Permission denied|Error opening leader 1"
    "3:65538=EOPNOTSUPP|none|peAddEvent: Operation not supported|Error opening event 10002"
    "#7=ENOENT|run1|peAddLeader: No such file or directory|Error opening leader 1"
)
for entry in "${refusal_cases[@]}"; do
    IFS='|' read -r refuse kept error_line1 error_line2 <<<"$entry"
    label="refused $refuse"
    LC_ALL=en_US.UTF-8 PERF_STAND_IN_REFUSE=$refuse suite_run grid_generic
    expect_eq "$label: exit status" 1 "$SUITE_STATUS"
    if [[ $kept == none ]]; then
        expect_empty "$label: standard output" "$SUITE_OUT"
    else
        expect_file_eq "$label: standard output" "$SUITE_OUT" <"$expected_run1"
    fi
    expect_lines "$label: standard error" "$SUITE_ERR" "$error_line1" "$error_line2"
done

suite_finish
