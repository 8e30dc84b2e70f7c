#!/usr/bin/env bash
# Usage: grid_instr_e2e_test.sh [complete|refusals]...   (run by CTest,
# which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH; with no
# case named, all cases run)
#
# End-to-end test of grid_instr under the stand-in: the whole output of a
# complete run with scripted counts, and refused groups in the first and the
# second run. Each complete run holds two full products, which take minutes
# under the emulator, so there is one.
source "$(dirname "$0")/e2e_lib.sh"

# What each raw event gains per counting window: 4:8 instructions retired,
# 4:17 cycles, 4:118 PC writes (the branches), 4:16 mispredicted and 4:18
# predicted branches, 4:27 instructions speculated. Each run's new group
# counts one window, so both reports show these counts once; a program that
# counted a group twice, or read it before stopping it, shows other numbers.
# Several counts need more than 32 bits.
export PERF_STAND_IN_COUNTS=4:8=10000000000,4:17=8000000000,4:118=1500000000,4:16=30000000,4:18=1470000000,4:27=12500000000
unset PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# The report as en_US.UTF-8 writes it (groups of three
# with ','). 10e9 retired over 8e9 cycles is 1.250 and over 12.5e9
# speculated 0.800; 1.5e9 branches are 150 per thousand instructions, 3e7 of
# them mispredicted (0.020).
report() {
    cat <<'EOF'
Instructions ret'd:  10,000,000,000
Instructions spec'd: 12,500,000,000
CPU cycles:          8,000,000,000
Branch speculated :  1,500,000,000
Branch mispredicted: 30,000,000
Branch predicted     1,470,000,000
Instructions per cycle:  1.250
Retired/spec'd ratio:    0.800
Branches per 1000 (PTI): 150.000
Branch mispredict ratio: 0.020
EOF
}

case_complete() {
    local label="complete run, locale en_US.UTF-8"
    LC_ALL=en_US.UTF-8 suite_run grid_instr
    expect_eq "$label: exit status" 0 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" < <(
        native_banner "Matrix Mult: Instruction events"
        report
        native_banner "Interchange: Instruction events"
        report)
    expect_empty "$label: standard error" "$SUITE_ERR"
}

# Refused opens: the stand-in setting, locale, arguments, what stays on
# standard output and the two lines of standard error (config in hex). Each
# banner is written before its group is opened: a refusal in the first run
# leaves the first banner, one in the second run (the 7th open is its
# leader) the first block and the second banner. That case runs under
# de_DE.UTF-8 (groups with '.', decimal ','), and is given arguments, which
# change nothing. 4:27 is the last member (0x1b).
refusal_cases=(
    "#1=EACCES|en_US.UTF-8||banner1|peAddLeader: Permission denied|Error opening leader 8"
    "4:27=EOPNOTSUPP|en_US.UTF-8||banner1|peAddEvent: Operation not supported|Error opening event 1b"
    "#7=ENOENT|de_DE.UTF-8|ignored --flag 42|banner2|peAddLeader: No such file or directory|Error opening leader 8"
)
case_refusals() {
    local entry refuse locale arguments kept error_line1 error_line2 label
    local -a argv
    for entry in "${refusal_cases[@]}"; do
        IFS='|' read -r refuse locale arguments kept error_line1 error_line2 <<<"$entry"
        read -ra argv <<<"$arguments"
        label="refused $refuse, locale $locale, arguments '$arguments'"
        LC_ALL=$locale PERF_STAND_IN_REFUSE=$refuse suite_run grid_instr "${argv[@]}"
        expect_eq "$label: exit status" 1 "$SUITE_STATUS"
        expect_file_eq "$label: standard output" "$SUITE_OUT" < <(
            native_banner "Matrix Mult: Instruction events"
            if [[ $kept == banner2 ]]; then
                report | in_locale "$locale"
                native_banner "Interchange: Instruction events"
            fi)
        expect_lines "$label: standard error" "$SUITE_ERR" "$error_line1" "$error_line2"
    done
}

suite_cases "complete refusals" "$@"
suite_finish
