#!/usr/bin/env bash
# Usage: grid_memory_e2e_test.sh [complete|arguments|refusals]...   (run by
# CTest, which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH;
# with no case named, all cases run)
#
# End-to-end test of grid_memory under the stand-in: the whole output of a
# complete run with scripted counts; the same in another locale with
# ignored arguments and its report lost at the end (which the program must
# report); and refused groups in the first and a later run. Each complete
# run holds four full products, which take minutes under the emulator, so
# each of the two is a case of its own.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_grid_memory.sh"

case_complete() {
    suite_table grid_memory "en_US.UTF-8|||0|four_blocks"
}

# de_DE groups with '.' and uses ',' as its decimal point, in the clock
# lines too, which follow the reports. The output up to its last line must
# be the same as without arguments, in that locale, and the last byte,
# which cannot be written, must fail the run.
case_arguments() {
    suite_table_cut grid_memory "de_DE.UTF-8||ignored --flag 42|0|four_blocks de_DE.UTF-8"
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

suite_cases "complete arguments refusals" "$@"
suite_finish
