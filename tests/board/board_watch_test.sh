#!/usr/bin/env bash
# Usage: board_watch_test.sh CASE[:BOARD]...   (run by CTest in the Arm
# build, which sets SUITE_BIN, BOARD_PROBE and BOARD)
#
# The watch on the emulated boards (board/board.sh --watch), against the
# real kernel, on the Cortex-A15 board (the armv7 driver) and the
# Cortex-A72 one (the armv8 driver), each case on both. Cases:
#   alone    link_hop 1024 on two boots, without and with the watch: the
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
# boots of the Cortex-A15 board, four without the watch and two with it,
# and in each of five of the Cortex-A72 board, one without it and four with it.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
: "${BOARD_PROBE:?BOARD_PROBE must name the board_probe program}"

board_cases=("alone cortex-a15 cortex-a72" "beside cortex-a15 cortex-a72" "shared cortex-a15 cortex-a72")

# The share of its window that link_hop's group runs on each board, in
# tenths of a percent, low and high: beside the holder, and under the
# second user's group on its own process.
#
# Beside the holder: measured 0 in seven boots of the Cortex-A15 board and
# five of the Cortex-A72 one. At every rotation the kernel puts the
# processor's own flexible groups on the counters before any task's, and
# the holder, its only one, takes them all, so the group never gets on. Up
# to 5% leaves room for a kernel that lets it on for a few of its 4 ms
# turns at the start.
#
# Under the sharer: 49.9% in as many boots of each board, as the kernel
# rotates the process's two groups on the counters turn by turn. 40% to
# 60% allows a few turns more or fewer for either.
#
# The two drivers place the groups differently but that changes neither
# figure. The holder and the sharer each take generic cycles, which both
# drivers put on the dedicated cycle counter, and six instructions, one on
# each event counter: all seven. link_hop's group of six takes six event
# counters from the armv7 driver, which counts its raw cycles (0x11) on an
# event counter, and five and the cycle counter from the armv8 driver,
# which puts 0x11 on the cycle counter: on either it needs what the other
# group holds, so it waits for its turn.
watch_shares=(
    "cortex-a15|0 50|400 600"
    "cortex-a72|0 50|400 600"
)

# board_shares: this board's allowances, as beside_share and shared_share.
board_shares() {
    local row board beside shared
    for row in "${watch_shares[@]}"; do
        IFS='|' read -r board beside shared <<<"$row"
        if [[ $board == "$board_cpu" ]]; then
            read -ra beside_share <<<"$beside"
            read -ra shared_share <<<"$shared"
            return
        fi
    done
    suite_fail "the shares of $board_cpu in watch_shares"
    suite_finish
}

# read_record FILE reads a record's lines into the arrays record_counter,
# record_enabled and record_running, failing the case for any line that is
# not a window line of link_hop's one window.
read_record() {
    local line pattern='^window 1\.1 counter ([0-9]+) type [0-9]+ config 0x[0-9a-f]+ enabled ([0-9]+) running ([0-9]+) pid [0-9]+$'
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
    rm -rf "$SUITE_TMP/plain"
    mv "$SUITE_TMP/board" "$SUITE_TMP/plain"
    board_boot --watch link_hop 1024
    local part
    for part in stdout stderr status; do
        expect_file_eq "$board_cpu: link_hop 1024 with the watch: its $part" "$SUITE_TMP/board/1.link_hop.$part" \
            <"$SUITE_TMP/plain/1.link_hop.$part"
    done
    expect_eq "$board_cpu: link_hop 1024: exit status" 0 "$(<"$SUITE_TMP/plain/1.link_hop.status")"
    read_record "$SUITE_TMP/board/1.link_hop.watch"
    local k
    for k in "${!record_counter[@]}"; do
        if ((record_enabled[k] > 0 && record_running[k] == record_enabled[k])); then
            suite_pass "$board_cpu, alone: counter $k ran its whole window of ${record_enabled[k]} ns"
        else
            suite_fail "$board_cpu, alone: counter $k ran its whole window"
            echo "  enabled ${record_enabled[k]}, running ${record_running[k]}"
        fi
    done
}

case_beside() {
    board_shares
    board_boot --watch --beside "$BOARD_PROBE hold flexible" link_hop 1024
    expect_lines "$board_cpu, beside the holder: the holder" "$SUITE_TMP/board/0.board_probe.stdout" "holding 7 counters"
    expect_eq "$board_cpu, beside the holder: link_hop's exit status" 0 "$(<"$SUITE_TMP/board/1.link_hop.status")"
    read_record "$SUITE_TMP/board/1.link_hop.watch"
    expect_share "$board_cpu, beside the holder" "${beside_share[@]}"
}

# link_hop runs once as a job of its own, which puts it into the board's
# image, where the second run under board_probe finds it.
case_shared() {
    board_shares
    board_boot --watch link_hop 1024 -- "$BOARD_PROBE" share /suite/link_hop 1024
    expect_lines "$board_cpu, shared: the second user's group" "$SUITE_TMP/board/2.board_probe.stderr" \
        "sharing 7 counters with /suite/link_hop"
    expect_eq "$board_cpu, shared: link_hop's exit status" 0 "$(<"$SUITE_TMP/board/2.board_probe.status")"
    read_record "$SUITE_TMP/board/2.board_probe.watch"
    expect_share "$board_cpu, shared" "${shared_share[@]}"
}

board_run_cases "$@"
suite_finish
