#!/usr/bin/env bash
# Usage: flip_branch_e2e_test.sh [complete|arguments|refusals]...   (run by
# CTest, which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH;
# with no case named, all cases run)
#
# End-to-end test of flip_branch under the stand-in: the whole output of a
# complete run; the same in another locale with ignored arguments and its
# report lost at the end (which the program must report); and refused
# opens. A complete run scans 4,000,000,000 bytes, about a minute under the
# emulator, so each of the two is a case of its own, and the second shows
# both that arguments change nothing and that a lost report is not a
# success.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_instructions.sh"

# output LOCALE: the whole output, the clock masked. The clock line is
# written before the report takes the locale, so it keeps '.' in any
# locale; no text of the banner or the labels holds ',' or '.'.
output() {
    flip_branch_banner
    echo 'Clock() time: #.### sec (0.000001 resolution)'
    instruction_report | in_locale "$1"
}

case_complete() {
    suite_table flip_branch "en_US.UTF-8|||0|output en_US.UTF-8"
}

# de_DE groups with '.' and uses ',' as its decimal point. The output up
# to its last line must be the same as without arguments, in that locale,
# and the last byte, which cannot be written, must fail the run.
case_arguments() {
    suite_table_cut flip_branch "de_DE.UTF-8||ignored --flag 42|0|output de_DE.UTF-8"
}

# Refused opens, with the counter library's two lines (config in
# hexadecimal). The banner is written before the group is opened, so it
# stays; nothing follows it. 4:27 is the last member.
case_refusals() {
    suite_table flip_branch \
        "en_US.UTF-8|#1=EACCES||1|flip_branch_banner|peAddLeader: Permission denied|Error opening leader 8" \
        "en_US.UTF-8|4:27=EOPNOTSUPP||1|flip_branch_banner|peAddEvent: Operation not supported|Error opening event 1b"
}

suite_cases "complete arguments refusals" "$@"
suite_finish
