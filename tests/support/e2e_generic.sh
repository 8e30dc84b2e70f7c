#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/e2e_generic.sh"   (after e2e_lib.sh)
#
# Scripted counts for grid_generic's two generic groups, and the blocks it
# writes with them.

# What each selector gains per counting window. Both groups lead with 0:1,
# so both reports show 5 instructions; 161 page faults over 5 instructions
# is the per-thousand rate 32200; no L1 D-cache reads makes the miss ratio
# -1.000; the branches need more than 32 bits.
export PERF_STAND_IN_COUNTS=0:1=5,1:2=161,0:3=1234567,3:2=1000,3:65538=999,0:0=2,0:4=12345678901,0:5=123,3:1=4096,3:65537=3000
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# run1 and run2: the blocks of the two runs as en_US.UTF-8 writes them,
# which groups by three with ','; both_runs LOCALE: the whole output as
# LOCALE writes it (no text of the banners or labels holds ',' or '.').
run1() {
    cat <<'EOF'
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
}
run2() {
    cat <<'EOF'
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
}
both_runs() {
    { run1; run2; } | in_locale "$1"
}
