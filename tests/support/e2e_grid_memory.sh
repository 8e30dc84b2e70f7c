#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/e2e_grid_memory.sh"   (after e2e_lib.sh)
#
# Scripted counts for grid_memory's native data-access and TLB groups, and
# the blocks it writes with them.

# What each raw event gains per counting window. Every run opens a new
# group that counts one window, so each report shows these counts once; a
# program that counted a group twice, or read it before stopping it, shows
# other numbers. Instructions, cycles and L1 D-cache reads need more than
# 32 bits. Data access: 4:8 instructions, 4:17 cycles, 4:4 L1 D-cache
# reads, 4:3 L1 misses, 4:80 L2 reads, 4:82 L2 read misses; TLB: 4:8, 4:4,
# 4:5 DTLB misses, 4:76 on loads, 4:77 on stores, 4:2 ITLB misses.
export PERF_STAND_IN_COUNTS=4:8=10000000000,4:17=8000000000,4:4=4000000000,4:3=300000000,4:80=150000000,4:82=45000000,4:5=20000000,4:76=12000000,4:77=8000000,4:2=999
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# data_access_block TITLE [LOCALE] and tlb_block TITLE [LOCALE]: the blocks
# as en_US.UTF-8 (or LOCALE) writes them, with the clock's seconds masked;
# the clock line follows the report, which has taken the locale by then.
# 10e9 instructions over 8e9 cycles is 1.250; 4e9 L1 reads are 400 per
# thousand instructions, 3e8 of them missed (0.075); 1.5e8 L2 reads are 15
# per thousand, 4.5e7 of them missed (0.300); 2e7 DTLB misses per 4e9 L1
# reads is 0.005.
data_access_block() {
    native_banner "$1"
    in_locale "${2-}" <<'EOF'
Instructions:         10,000,000,000
CPU cycles:           8,000,000,000
L1 D-cache reads:     4,000,000,000
L1 D-cache misses:    300,000,000
L2 cache reads:       150,000,000
L2 cache read misses: 45,000,000
Instructions per cycle:  1.250
L1 D-cache reads (PTI):  400.000
L1 D-cache miss ratio:   0.075
L2 cache reads (PTI):    15.000
L2 cache miss ratio:     0.300
Clock() time: #.### sec (0.000001 resolution)
EOF
}
tlb_block() {
    native_banner "$1"
    in_locale "${2-}" <<'EOF'
Instructions:      10,000,000,000
L1 D-cache reads:  4,000,000,000
L1 DTLB miss:      20,000,000
L1 DTLB miss LD:   12,000,000
L1 DTLB miss ST:   8,000,000
L1 ITLB miss:      999
L1 D-cache reads (PTI):  400.000
L1 DTLB miss ratio:      0.005
Clock() time: #.### sec (0.000001 resolution)
EOF
}

# four_blocks [LOCALE]: the four blocks of a complete run.
four_blocks() {
    data_access_block "Matrix Mult: Data access events" "${1-}"
    tlb_block "Matrix Mult: TLB events" "${1-}"
    data_access_block "Interchange: Data access events" "${1-}"
    tlb_block "Interchange: TLB events" "${1-}"
}
