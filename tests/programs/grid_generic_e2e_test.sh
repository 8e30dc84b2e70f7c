#!/usr/bin/env bash
# Usage: grid_generic_e2e_test.sh [complete|arguments|refusals]...   (run by
# CTest, which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH;
# with no case named, all cases run)
#
# End-to-end test of grid_generic under the stand-in: its whole output with
# scripted counts; the same in another locale with ignored arguments and its
# report lost at the end (which the program must report); and refused groups
# in either run. Each complete run holds two full products, which take
# minutes under the emulator, so each of the two is a case of its own, and
# the second shows both that arguments change nothing and that a lost
# report is not a success.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_generic.sh"

case_complete() {
    suite_table grid_generic "en_US.UTF-8|||0|both_runs en_US.UTF-8"
}

# de_DE groups with '.' and uses ',' as its decimal point. The output up
# to its last line must be the same as without arguments, in that locale,
# and the last byte, which cannot be written, must fail the run.
case_arguments() {
    suite_table_cut grid_generic "de_DE.UTF-8||ignored --flag 42|0|both_runs de_DE.UTF-8"
}

# Refused opens, with the counter library's two lines (config in
# hexadecimal). The opens of the second run are the 7th to the 12th, so a
# refusal there leaves the first block.
case_refusals() {
    suite_table grid_generic \
        "en_US.UTF-8|#1=EACCES||1||peAddLeader: Permission denied|Error opening leader 1" \
        "en_US.UTF-8|3:65538=EOPNOTSUPP||1||peAddEvent: Operation not supported|Error opening event 10002" \
        "en_US.UTF-8|#7=ENOENT||1|run1|peAddLeader: No such file or directory|Error opening leader 1"
}

suite_cases "complete arguments refusals" "$@"
suite_finish
