#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/e2e_data_access.sh"   (after e2e_lib.sh)
#
# Scripted counts for the native data-access group, shared by the programs
# that use it alone, and the report they give.

# What each raw event of the group gains per counting window; a program
# that counted more than one window shows multiples of these. 4:8
# instructions, 4:17 cycles, 4:4 L1 D-cache reads, 4:3 L1 misses, 4:80 L2
# reads, 4:82 L2 read misses. Instructions and cycles need more than 32 bits.
export PERF_STAND_IN_COUNTS=4:8=5000000000,4:17=4000000000,4:4=1073741824,4:3=268435456,4:80=250000000,4:82=12500000
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# data_access_report writes the report as en_US.UTF-8 prints it. 5e9
# instructions over 4e9 cycles is 1.250; 2^30 L1 reads are 214.748 per
# thousand instructions, a quarter of them missed; 2.5e8 L2 reads are 50 per
# thousand, 5% of them missed.
data_access_report() {
    cat <<'REPORT'
Instructions:         5,000,000,000
CPU cycles:           4,000,000,000
L1 D-cache reads:     1,073,741,824
L1 D-cache misses:    268,435,456
L2 cache reads:       250,000,000
L2 cache read misses: 12,500,000
Instructions per cycle:  1.250
L1 D-cache reads (PTI):  214.748
L1 D-cache miss ratio:   0.250
L2 cache reads (PTI):    50.000
L2 cache miss ratio:     0.050
REPORT
}
