#!/usr/bin/env bash
# Usage: link_hop_e2e_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH)
#
# End-to-end test of link_hop under the stand-in: the whole output for
# several list lengths and in two locales, element counts it must refuse
# before writing anything, and a refused leader after the header.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_data_access.sh"

# header N ITERATIONS SIZE: the four lines written before the list is built.
header() {
    printf 'Number of list elements: %s\nNumber of iterations:    %s\nSize of CacheLine:  64\nStorage array size: %s\n' "$@"
}

# output N ITERATIONS SIZE LOCALE: the whole output, the clock masked, the
# report as LOCALE writes it. Under de_DE (groups with '.', decimal ',')
# only the report changes: the clock line is written before the report
# takes the locale, so it keeps '.', and the header is never grouped (1000
# would show as 1.000).
output() {
    header "$1" "$2" "$3"
    echo 'Clock() time: #.### sec (0.000001 resolution)'
    data_access_report | in_locale "$4"
}

# Complete runs. Every run makes about 2^28 loads, seconds under the
# emulator, so the cases are few: the default, the smallest list, ignored
# arguments, trailing text, and the other locale.
suite_table link_hop \
    "en_US.UTF-8|||0|output 32 8388608 2KB en_US.UTF-8" \
    "en_US.UTF-8||1|0|output 1 268435456 64B en_US.UTF-8" \
    "en_US.UTF-8||1024 ignored --flag 42|0|output 1024 262144 64KB en_US.UTF-8" \
    "en_US.UTF-8||12abc|0|output 12 22369621 768B en_US.UTF-8" \
    "de_DE.UTF-8||1000|0|output 1000 268435 62KB de_DE.UTF-8"

# Element counts outside 1..33554431, as strtol reads them: no digits (0),
# an empty argument, zero, negative, just above the limit, one that a
# 32-bit int would wrap to 12, and both ends beyond strtol's range. Only the
# first argument counts.
range_message="link_hop: the number of list elements must be between 1 and 33554431"
suite_table link_hop \
    "||abc|2||$range_message" \
    "||''|2||$range_message" \
    "||0 12|2||$range_message" \
    "||-1|2||$range_message" \
    "||33554432|2||$range_message" \
    "||4294967308|2||$range_message" \
    "||99999999999999999999|2||$range_message" \
    "||-99999999999999999999|2||$range_message"

# A refused leader ends the run after the header and the list: the header
# stays, the counter library's two lines follow on standard error. These
# runs stop before the chase, so they also show cheaply that a leading
# blank and a sign are accepted.
suite_table link_hop \
    "|#1=EACCES|' 12'|1|header 12 22369621 768B|peAddLeader: Permission denied|Error opening leader 8" \
    "|4:8=ENOENT|+12|1|header 12 22369621 768B|peAddLeader: No such file or directory|Error opening leader 8"

suite_finish
