#!/usr/bin/env bash
# Usage: board_perf_test.sh CASE...   (run by CTest in the Arm build, which
# sets SUITE_BIN, SUITE_OBJDUMP, SUITE_RUNNER and BOARD)
#
# Debian's own perf (linux-perf for armhf, the kernel's) on the emulated
# board, as a witness that counts the suite's programs from outside:
# `board/board.sh --under 'perf stat -x, -e instructions:u'` runs each job
# as `perf stat ... /suite/JOB`, and perf's line comes back on the job's
# standard error. Cases, each on boards of its own:
#   whole    the Cortex-A72 board with the watch (about 5 s): perf's count of
#            the whole process of link_hop 1024 and of stride_scan 1000 is
#            at least the program's own window count and exceeds it by less
#            than the process's start-up and set-up (below); beside perf
#            the program's six counters each ran their whole window, since
#            raw 0x11 takes this PMU's cycle counter and leaves perf an
#            event counter of its own
#   sum      the Cortex-A72 board (about 19 s): perf's count of busy_sum,
#            which opens no counters, is its loop's prediction from the
#            disassembly plus no more than a start-up. Run on one board only:
#            the same binary retires the same user instructions on both
#            (measured 24,000,134,107 on the Cortex-A72 board and
#            24,000,134,139 on the Cortex-A15 one)
#   shared   the Cortex-A15 board through the runner (about 17 s: the
#            pre-flight check's boot and the job's): link_hop's six events
#            fill its six event counters (raw 0x11 takes an ordinary one
#            under armv7), so perf's seventh makes the kernel share them;
#            the watch's record shows each of link_hop's counters running
#            part of its window, and results.csv marks its counted figures
#            "shared"
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
source "$(dirname "$0")/../support/board_loops.sh"
: "${SUITE_RUNNER:?SUITE_RUNNER must name the suite_runner of the host build}"

witness='perf stat -x, -e instructions:u'

# ---- what perf counts beyond a window ----
# perf counts the process from its exec to its exit: the loader, the C
# library's start and end, the program's work around its window, and, with
# --watch, the watch's own work at the opens and reads. Each case measures
# the start-up in its own boot: perf's count of `link_hop 0`, which refuses
# its argument and exits before any other work: 152,919 instructions with
# the watch and 130,366 without (the watch's set-up 22,553), the same in
# each of five boots.
#
# Beyond that start-up, measured on the Cortex-A72 board with the watch
# (perf's count less the window's, less the start-up):
#   link_hop N       opening, reading and reporting its group, and the
#                    watch's bookkeeping, 150,013 (link_hop 1: 302,932 in
#                    all), plus building and shuffling its list, 243 per
#                    record (link_hop 1024: 551,303 to 551,783 in all in
#                    five boots, about 398,400 beyond the start-up)
#   stride_scan S    about 112,300, the same for 0, 1 and 1000 steps
#                    (stride_scan 1000: 265,186 to 265,762 in all)
# The bounds allow the start-up plus 200,000 for the program's work around
# the window, and 300 per record of link_hop's list: a window that lost
# 0.1% of link_hop's chase, perf counting its kernel's instructions too, or
# a start-up grown by half fail them.
setup_bound=200000
record_bound=300
# busy_sum's main is one call and a printf around its loop: 24,000,134,107
# counted, 134,104 above the loop's prediction, 3,738 beyond the start-up of
# `link_hop 0` in the same boot. The bound allows the start-up plus 20,000.
busy_sum_bound=20000
# They were measured on the Cortex-A72 board under Debian's 6.1.0-59
# kernel (board_lib.sh's measured_kernel): what a process does before and
# after its window (the loader, the C library, the watch) may change with
# the kernel, so a failed bound names it and the kernel the board booted.
# Under 6.1.0-61-arm64 the start-up without the watch and busy_sum counted
# the same 130,366 and 24,000,134,107.

# perf_count LABEL FILE PERCENT reads perf's one CSV line, the last line of
# a job's standard error, into counted, and checks its shape: the count,
# the event, the time it ran and the share of it perf had the counter for
# (100.00 for PERCENT "whole", below it for "shared").
perf_count() {
    local line pattern='^([0-9]+),,instructions:u,[0-9]+,([0-9]+)\.([0-9]{2}),,$'
    line=$(tail -n 1 "$2")
    counted=0
    if [[ $line =~ $pattern ]]; then
        counted=${BASH_REMATCH[1]}
        local percent=$((10#${BASH_REMATCH[2]}${BASH_REMATCH[3]}))
        if { [[ $3 == whole ]] && ((percent == 10000)); } || { [[ $3 == shared ]] && ((percent < 10000)); }; then
            suite_pass "$1: perf's line, its counter $3 ($line)"
            return
        fi
    fi
    suite_fail "$1: perf's line, its counter $3"
    echo "  got: $line"
}

# window_count FILE prints the window's instructions of a program's output.
window_count() {
    sed -nE 's/^Instructions: +([0-9]+)$/\1/p' "$1"
}

# expect_beyond LABEL COUNTED BASE BOUND checks that COUNTED is at least
# BASE and less than BASE + BOUND, and shows by how much it exceeds BASE.
expect_beyond() {
    if [[ ! $3 =~ ^[0-9]+$ ]]; then
        suite_fail "$1: a count to compare with"
        return
    fi
    local excess=$(($2 - $3))
    if ((excess >= 0 && excess < $4)); then
        suite_pass "$1: $2 counted, $excess above $3 (allowed 0 to below $4)"
    else
        suite_fail "$1"
        echo "  counted $2: $excess above $3, allowed 0 to below $4 ($(measured_under cortex-a72))"
    fi
}

# start_up N: perf's count of job N, `link_hop 0`, refused with status 2,
# into start_up.
start_up() {
    local results=$SUITE_TMP/board
    expect_eq "link_hop 0: perf hands back its exit status" 2 "$(<"$results/$1.link_hop.status")"
    expect_empty "link_hop 0: standard output" "$results/$1.link_hop.stdout"
    perf_count "link_hop 0" "$results/$1.link_hop.stderr" whole
    start_up=$counted
    ((start_up > 0)) || suite_fail "link_hop 0: a start-up counted"
}

case_whole() {
    local results=$SUITE_TMP/board job n name argument bound
    board_boot --cpu cortex-a72 --watch --under "$witness" link_hop 0 -- link_hop 1024 -- stride_scan 1000
    start_up 1
    for job in "2 link_hop 1024" "3 stride_scan 1000"; do
        read -r n name argument <<<"$job"
        expect_eq "$name: exit status" 0 "$(<"$results/$n.$name.status")"
        # The program's own standard error is empty: perf's line is all.
        expect_eq "$name: standard error, perf's line alone" 1 "$(wc -l <"$results/$n.$name.stderr")"
        perf_count "$name" "$results/$n.$name.stderr" whole
        bound=$((start_up + setup_bound))
        [[ $name != link_hop ]] || bound=$((bound + record_bound * argument))
        expect_beyond "$name $argument: perf's count of the process beyond the window" "$counted" \
            "$(window_count "$results/$n.$name.stdout")" "$bound"
        expect_record "$name's watch record beside perf" "$results/$n.$name.watch" whole
    done
}

case_sum() {
    local results=$SUITE_TMP/board predicted
    board_boot --cpu cortex-a72 --under "$witness" link_hop 0 -- busy_sum
    start_up 1
    expect_eq "busy_sum: exit status" 0 "$(<"$results/2.busy_sum.status")"
    expect_lines "busy_sum: standard output" "$results/2.busy_sum.stdout" "Sigma: 2000000001000000000"
    expect_eq "busy_sum: standard error, perf's line alone" 1 "$(wc -l <"$results/2.busy_sum.stderr")"
    perf_count busy_sum "$results/2.busy_sum.stderr" whole
    read_loops busy_sum busy_sum
    predicted=$(nest_count 2000000000)
    expect_beyond "busy_sum: perf's count beyond its loop's prediction" "$counted" "$predicted" \
        "$((start_up + busy_sum_bound))"
}

case_shared() {
    local status=0 folder runs
    # The runner names a board that cannot be prepared a failure; here it
    # is a machine that cannot run the case.
    bash "$BOARD" --cpu cortex-a15 --prepare --under "$witness" link_hop >/dev/null 2>&1 || status=$?
    if ((status == 5)); then
        suite_skip shared "this machine cannot prepare the board with Debian's perf"
        return
    fi
    expect_eq "shared: the board prepared" 0 "$status"
    [[ -x $SUITE_RUNNER ]] || { suite_skip shared "no runner in the host build: $SUITE_RUNNER"; return; }
    suite_capture "$SUITE_RUNNER" run --where board --board-cpu cortex-a15 --arm-build "${SUITE_BIN%/programs}" \
        --under "$witness" --out "$SUITE_TMP/runs" link_hop 1024
    expect_eq "shared: the runner's exit status" 0 "$SUITE_STATUS"
    local -a folders=("$SUITE_TMP"/runs/*/)
    folder=${folders[0]}
    perf_count "shared: link_hop 1024" "$folder/link_hop.1024.1.stderr" shared
    expect_record "shared: link_hop's watch record beside perf" "$folder/link_hop.1024.1.watch" shared
    # The figures its counters gave, per repeat: every one counted while
    # shared; the cache events, which the board does not count, are not
    # implemented here and have no value.
    runs=$(awk -F, '$1 == "link_hop" && $8 == "1" && $9 != "" && ($7 == "count" || $7 == "ratio") {
        printf "%s%s=%s", sep, $5, $10; sep = ";" } END { print "" }' "$folder/results.csv")
    expect_eq "shared: results.csv, link_hop's counted figures" \
        "Instructions=shared;CPU cycles=shared;Instructions per cycle=shared" "$runs"
}

suite_cases "whole sum shared" "$@"
suite_finish
