#!/usr/bin/env bash
# Usage: link_hop_e2e_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH)
#
# End-to-end test of link_hop under the stand-in: the whole output for
# several list lengths and in two locales, element counts it must refuse
# before writing anything, and a refused leader after the header.
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/e2e_data_access.sh"

# header N ITERATIONS SIZE: the four lines written before the list is built.
header() {
    printf 'Number of list elements: %s\nNumber of iterations:    %s\nSize of CacheLine:  64\nStorage array size: %s\n' "$@"
}

# Complete runs: locale | arguments | N | iterations | storage size, and how
# the report differs from en_US's. Every run makes about 2^28 loads,
# seconds under the emulator, so the cases are few: the default, the
# smallest list, ignored arguments, trailing text, and the other locale.
# Under de_DE (groups with '.', decimal ',') only the report changes: the
# clock line is written before the report takes the locale, so it keeps
# '.', and the header is never grouped (1000 would show as 1.000).
complete_cases=(
    "en_US.UTF-8||32|8388608|2KB|cat"
    "en_US.UTF-8|1|1|268435456|64B|cat"
    "en_US.UTF-8|1024 ignored --flag 42|1024|262144|64KB|cat"
    "en_US.UTF-8|12abc|12|22369621|768B|cat"
    "de_DE.UTF-8|1000|1000|268435|62KB|tr ,. .,"
)
for entry in "${complete_cases[@]}"; do
    IFS='|' read -r locale arguments elements iterations size transform <<<"$entry"
    read -ra argv <<<"$arguments"
    label="complete run, locale $locale, arguments '$arguments'"
    LC_ALL=$locale suite_run link_hop "${argv[@]}"
    mask_clock "$SUITE_OUT"
    expect_eq "$label: exit status" 0 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" < <(
        header "$elements" "$iterations" "$size"
        echo 'Clock() time: #.### sec (0.000001 resolution)'
        data_access_report | $transform)
    expect_empty "$label: standard error" "$SUITE_ERR"
done

# Element counts outside 1..33554431, as strtol reads them: no digits (0),
# zero, negative, just above the limit, one that a 32-bit int would wrap to
# 12, and both ends beyond strtol's range. Only the first argument counts.
range_message="link_hop: the number of list elements must be between 1 and 33554431"
refused_counts=(
    "abc" "" "0 12" "-1" "33554432" "4294967308"
    "99999999999999999999" "-99999999999999999999"
)
for count in "${refused_counts[@]}"; do
    label="refused count '$count'"
    read -ra argv <<<"$count"
    [[ -n $count ]] || argv=("")
    suite_run link_hop "${argv[@]}"
    expect_eq "$label: exit status" 2 "$SUITE_STATUS"
    expect_empty "$label: standard output" "$SUITE_OUT"
    expect_file_eq "$label: standard error" "$SUITE_ERR" <<<"$range_message"
done

# A refused leader ends the run after the header and the list: the header
# stays, the counter library's two lines follow on standard error. These
# runs stop before the chase, so they also show cheaply that a leading
# blank and a sign are accepted.
leader_refusals=(
    " 12|#1=EACCES|peAddLeader: Permission denied"
    "+12|4:8=ENOENT|peAddLeader: No such file or directory"
)
for entry in "${leader_refusals[@]}"; do
    IFS='|' read -r count refuse error_line <<<"$entry"
    label="count '$count', refused $refuse"
    PERF_STAND_IN_REFUSE=$refuse suite_run link_hop "$count"
    expect_eq "$label: exit status" 1 "$SUITE_STATUS"
    expect_file_eq "$label: standard output" "$SUITE_OUT" < <(header 12 22369621 768B)
    expect_lines "$label: standard error" "$SUITE_ERR" "$error_line" "Error opening leader 8"
done

suite_finish
