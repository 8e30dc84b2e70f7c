#!/usr/bin/env bash
# Usage: grid_instr_e2e_test.sh [complete|arguments|refusals]...   (run by
# CTest, which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH;
# with no case named, all cases run)
#
# End-to-end test of grid_instr under the stand-in: the whole output of a
# complete run with scripted counts; the same in another locale with
# ignored arguments and its report lost at the end (which the program must
# report); and refused groups in the first and the second run. Each
# complete run holds two full products, which take minutes under the
# emulator, so each of the two is a case of its own.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_instructions.sh"

# The banners, and the blocks of the two runs with the report as LOCALE
# writes it (en_US.UTF-8 when none is given): each run's new group counts
# one window, so both reports show the scripted counts once.
banner1() {
    native_banner "Matrix Mult: Instruction events"
}
banner2() {
    native_banner "Interchange: Instruction events"
}
run1() {
    banner1
    instruction_report | in_locale "${1-}"
}
run2() {
    banner2
    instruction_report | in_locale "${1-}"
}

case_complete() {
    suite_table grid_instr "en_US.UTF-8|||0|run1; run2"
}

# de_DE groups with '.' and uses ',' as its decimal point. The output up
# to its last line must be the same as without arguments, in that locale,
# and the last byte, which cannot be written, must fail the run.
case_arguments() {
    suite_table_cut grid_instr "de_DE.UTF-8||ignored --flag 42|0|run1 de_DE.UTF-8; run2 de_DE.UTF-8"
}

# Refused opens (config in hex). Each banner is written before its group is
# opened: a refusal in the first run leaves the first banner, one in the
# second run (the 7th open is its leader) the first block and the second
# banner. That case runs under de_DE.UTF-8 (groups with '.', decimal ','),
# and is given arguments, which change nothing. 4:27 is the last member
# (0x1b).
case_refusals() {
    suite_table grid_instr \
        "en_US.UTF-8|#1=EACCES||1|banner1|peAddLeader: Permission denied|Error opening leader 8" \
        "en_US.UTF-8|4:27=EOPNOTSUPP||1|banner1|peAddEvent: Operation not supported|Error opening event 1b" \
        "de_DE.UTF-8|#7=ENOENT|ignored --flag 42|1|run1 de_DE.UTF-8; banner2|peAddLeader: No such file or directory|Error opening leader 8"
}

suite_cases "complete arguments refusals" "$@"
suite_finish
