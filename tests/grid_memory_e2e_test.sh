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

# The blocks as en_US.UTF-8 writes them (groups of three with ','), with the
# clock's seconds masked. 10e9 instructions over 8e9 cycles is 1.250; 4e9
# L1 reads are 400 per thousand instructions, 3e8 of them missed (0.075);
# 1.5e8 L2 reads are 15 per thousand, 4.5e7 of them missed (0.300); 2e7
# DTLB misses per 4e9 L1 reads is 0.005.
data_access_block() {
    native_banner "$1"
    cat <<'EOF'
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

case_complete() {
    local label="complete run, locale en_US.UTF-8"
    LC_ALL=en_US.UTF-8 suite_run grid_memory
    mask_clock "$SUITE_OUT"
    expect_eq "$label: exit status" 0 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" < <(
        data_access_block "Matrix Mult: Data access events"
        tlb_block "Matrix Mult: TLB events"
        data_access_block "Interchange: Data access events"
        tlb_block "Interchange: TLB events")
    expect_empty "$label: standard error" "$SUITE_ERR"
}

# Refused opens: the stand-in setting, locale, arguments, the blocks kept on
# standard output and the two lines of standard error (config in hex). Each
# run opens six counters, so the 7th open is the leader of the TLB run. That
# case runs under de_DE.UTF-8 (groups with '.', decimal ','): the first
# report sets the locale, so the clock line after it has a comma too; and it
# is given arguments, which change nothing. 4:82 is the data-access group's
# last member (0x52).
refusal_cases=(
    "#1=EACCES|en_US.UTF-8||none|peAddLeader: Permission denied|Error opening leader 8"
    "4:82=EOPNOTSUPP|en_US.UTF-8||none|peAddEvent: Operation not supported|Error opening event 52"
    "#7=ENOENT|de_DE.UTF-8|ignored --flag 42|run1|peAddLeader: No such file or directory|Error opening leader 8"
)
case_refusals() {
    local entry refuse locale arguments kept error_line1 error_line2 label
    local -a argv
    for entry in "${refusal_cases[@]}"; do
        IFS='|' read -r refuse locale arguments kept error_line1 error_line2 <<<"$entry"
        read -ra argv <<<"$arguments"
        label="refused $refuse, locale $locale, arguments '$arguments'"
        LC_ALL=$locale PERF_STAND_IN_REFUSE=$refuse suite_run grid_memory "${argv[@]}"
        mask_clock "$SUITE_OUT"
        expect_eq "$label: exit status" 1 "$SUITE_STATUS"
        if [[ $kept == none ]]; then
            expect_empty "$label: standard output" "$SUITE_OUT"
        else
            expect_file_eq "$label: standard output" "$SUITE_OUT" < <(
                data_access_block "Matrix Mult: Data access events" | in_locale "$locale")
        fi
        expect_lines "$label: standard error" "$SUITE_ERR" "$error_line1" "$error_line2"
    done
}

suite_cases "complete refusals" "$@"
suite_finish
