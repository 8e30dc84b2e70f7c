#!/usr/bin/env bash
# Usage: board_watch_test.sh CASE...   (run by CTest in the Arm build, which
# sets SUITE_BIN, BOARD_PROBE and BOARD)
#
# The watch on the emulated board (scripts/board.sh --watch), against the
# real kernel. Cases:
#   alone    link_hop 1024 on two boards, without and with the watch: the
#            same standard output, standard error and status byte for byte,
#            the counts included (the watch adds no instruction to the
#            window), and a record of one window in which every counter ran
#            the whole time
#   beside   with the watch beside a flexible group that holds every counter
#            of the processor (board_probe hold flexible): link_hop's group
#            ran less than its window
#   shared   with the watch under a second user's flexible group of every
#            counter on link_hop's own process (board_probe share), which the
#            kernel takes turns with: link_hop's group ran about half of it
#
# The clock line needs no mask: the board's processor time follows the
# instructions retired, and link_hop 1024 printed "0.807 sec" in each of six
# boots, four without the watch and two with it.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
: "${BOARD_PROBE:?BOARD_PROBE must name the board_probe program}"

# The share of its window that link_hop's group may run beside the holder,
# in tenths of a percent. Measured 0 in three boots: at every rotation the
# kernel puts the processor's own flexible groups on the counters before
# any task's, and the holder, its only one, takes them all, so the group
# never gets on. Up to 5% leaves room for a kernel that lets it on for a
# few of its 4 ms turns at the start.
beside_share=(0 50)
# The share of its window that link_hop's group runs beside the second
# user's group on its process: 49.9% in three boots, as the kernel rotates
# the process's two groups on the counters turn by turn. 40% to 60% allows
# a few turns more or fewer for either.
shared_share=(400 600)

# read_record FILE reads a record's lines into the arrays record_counter,
# record_enabled and record_running, failing the case for any line that is
# not a window line of link_hop's one window.
read_record() {
    local line pattern='^window 1\.1 counter ([0-9]+) type [0-9]+ config 0x[0-9a-f]+ enabled ([0-9]+) running ([0-9]+)$'
    record_counter=() record_enabled=() record_running=()
    while IFS= read -r line; do
        if [[ ! $line =~ $pattern ]]; then
            suite_fail "the record: a window line of link_hop's one window"
            echo "  got: $line"
            continue
        fi
        record_counter+=("${BASH_REMATCH[1]}")
        record_enabled+=("${BASH_REMATCH[2]}")
        record_running+=("${BASH_REMATCH[3]}")
    done <"$1"
    expect_eq "the record: a line for each of the group's six counters, in order" "0 1 2 3 4 5" \
        "${record_counter[*]}"
}

# expect_share LABEL LOW HIGH checks each counter's running time of the
# record just read against its window's enabled time, as a share in tenths
# of a percent from LOW to HIGH, and below the whole window.
expect_share() {
    local label=$1 low=$2 high=$3 k share
    for k in "${!record_counter[@]}"; do
        share=$((record_running[k] * 1000 / record_enabled[k]))
        if ((record_enabled[k] > 0 && record_running[k] < record_enabled[k] && share >= low && share <= high)); then
            suite_pass "$label: counter $k ran $((share / 10)).$((share % 10))% of its window"
        else
            suite_fail "$label: counter $k ran $low to $high tenths of a percent of its window, less than all"
            echo "  enabled ${record_enabled[k]}, running ${record_running[k]}"
        fi
    done
}

case_alone() {
    board_boot link_hop 1024
    mv "$SUITE_TMP/board" "$SUITE_TMP/plain"
    board_boot --watch link_hop 1024
    local part
    for part in stdout stderr status; do
        expect_file_eq "link_hop 1024 with the watch: its $part" "$SUITE_TMP/board/1.link_hop.$part" \
            <"$SUITE_TMP/plain/1.link_hop.$part"
    done
    expect_eq "link_hop 1024: exit status" 0 "$(<"$SUITE_TMP/plain/1.link_hop.status")"
    read_record "$SUITE_TMP/board/1.link_hop.watch"
    local k
    for k in "${!record_counter[@]}"; do
        if ((record_enabled[k] > 0 && record_running[k] == record_enabled[k])); then
            suite_pass "alone: counter $k ran its whole window of ${record_enabled[k]} ns"
        else
            suite_fail "alone: counter $k ran its whole window"
            echo "  enabled ${record_enabled[k]}, running ${record_running[k]}"
        fi
    done
}

case_beside() {
    board_boot --watch --beside "$BOARD_PROBE hold flexible" link_hop 1024
    expect_lines "beside the holder: the holder" "$SUITE_TMP/board/0.board_probe.stdout" "holding 7 counters"
    expect_eq "beside the holder: link_hop's exit status" 0 "$(<"$SUITE_TMP/board/1.link_hop.status")"
    read_record "$SUITE_TMP/board/1.link_hop.watch"
    expect_share "beside the holder" "${beside_share[@]}"
}

# link_hop runs once as a job of its own, which puts it into the board's
# image, where the second run under board_probe finds it.
case_shared() {
    board_boot --watch link_hop 1024 -- "$BOARD_PROBE" share /suite/link_hop 1024
    expect_lines "shared: the second user's group" "$SUITE_TMP/board/2.board_probe.stderr" \
        "sharing 7 counters with /suite/link_hop"
    expect_eq "shared: link_hop's exit status" 0 "$(<"$SUITE_TMP/board/2.board_probe.status")"
    read_record "$SUITE_TMP/board/2.board_probe.watch"
    expect_share "shared" "${shared_share[@]}"
}

suite_cases "alone beside shared" "$@"
suite_finish
