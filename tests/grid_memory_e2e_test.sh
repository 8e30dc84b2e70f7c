#!/usr/bin/env bash
# Usage: grid_memory_e2e_test.sh [complete|refusals]...   (run by CTest,
# which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH; with no
# case named, all cases run)
#
# End-to-end test of grid_memory under the stand-in: the whole output of a
# complete run with scripted counts, and refused groups in the first and a
# later run. Each complete run holds four full products, which take minutes
# under the emulator, so there is one.
source "$(dirname "$0")/e2e_lib.sh"

# What each raw event gains per counting window. Every run opens a new
# group that counts one window, so each report shows these counts once; a
# program that counted a group twice, or read it before stopping it, shows
# other numbers. Instructions, cycles and L1 D-cache reads need more than
# 32 bits. Data access: 4:8 instructions, 4:17 cycles, 4:4 L1 D-cache
# reads, 4:3 L1 misses, 4:80 L2 reads, 4:82 L2 read misses; TLB: 4:8, 4:4,
# 4:5 DTLB misses, 4:76 on loads, 4:77 on stores, 4:2 ITLB misses.
export PERF_STAND_IN_COUNTS=4:8=10000000000,4:17=8000000000,4:4=4000000000,4:3=300000000,4:80=150000000,4:82=45000000,4:5=20000000,4:76=12000000,4:77=8000000,4:2=999
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# data_access_block TITLE [LOCALE] and tlb_block TITLE: the blocks as
# en_US.UTF-8 (or LOCALE) writes them, with the clock's seconds masked.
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
    cat <<'EOF'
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

# The four blocks of a complete run.
four_blocks() {
    data_access_block "Matrix Mult: Data access events"
    tlb_block "Matrix Mult: TLB events"
    data_access_block "Interchange: Data access events"
    tlb_block "Interchange: TLB events"
}

case_complete() {
    suite_table grid_memory "en_US.UTF-8|||0|four_blocks"
}

# Refused opens, with the counter library's two lines (config in hex).
# Each run opens six counters, so the 7th open is the leader of the TLB
# run: the first block stays. That case runs under de_DE.UTF-8 (groups
# with '.', decimal ','): the first report sets the locale, so the clock
# line after it has a comma too; and it is given arguments, which change
# nothing. 4:82 is the data-access group's last member (0x52).
case_refusals() {
    suite_table grid_memory \
        "en_US.UTF-8|#1=EACCES||1||peAddLeader: Permission denied|Error opening leader 8" \
        "en_US.UTF-8|4:82=EOPNOTSUPP||1||peAddEvent: Operation not supported|Error opening event 52" \
        "de_DE.UTF-8|#7=ENOENT|ignored --flag 42|1|data_access_block 'Matrix Mult: Data access events' de_DE.UTF-8|peAddLeader: No such file or directory|Error opening leader 8"
}

suite_cases "complete refusals" "$@"
suite_finish
