#!/usr/bin/env bash
# Usage: board_check_test.sh CASE...   (run by CTest in the Arm build, which
# sets COUNTER_CHECK, BOARD_PROBE and BOARD)
#
# The pre-flight check on the emulated board (scripts/board.sh): the real
# kernel's answers to the check's groups. The board counts instructions and
# cycles exactly and implements no other hardware event, so those open and
# read 0. Cases:
#   counts     the check alone, and again with a second user's group on its
#              process (board_probe share), which the kernel rotates with
#              each of the check's groups
#   paranoid   an unprivileged user at perf_event_paranoid 3
#   held       beside a group that holds every counter of the processor,
#              pinned and then flexible: the check's groups never get on
#   cortex_a7  a board whose PMU has four event counters: groups that do
#              not fit open and never count, or are refused at their sixth
#              event
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
: "${BOARD:?BOARD must name scripts/board.sh}"
: "${COUNTER_CHECK:?COUNTER_CHECK must name the counter_check program}"
: "${BOARD_PROBE:?BOARD_PROBE must name the board_probe program}"

# The check's groups, by the words that head their sections, and the
# suite's programs that open counters.
groups=("generic instruction" "generic data access" "native instruction and branch" "native data access"
    "native TLB" "native data cache")
generic_groups=("generic instruction" "generic data access")
native_groups=("native instruction and branch" "native data access" "native TLB" "native data cache")
counting_programs=(grid_generic grid_memory grid_instr flip_branch link_hop stride_scan)

# An instructions count above the loop's: the window's own instructions
# around the loop, 93 on this board; as the suite's other windows are
# allowed (see board_test.sh), up to 160.
window_allowance=160

# result N NAME LABEL: the Nth program's output as OUT and ERR; its exit
# status must be 1, since on this board no program of the suite is ready.
result() {
    OUT=$SUITE_TMP/board/$1.$2.stdout
    ERR=$SUITE_TMP/board/$1.$2.stderr
    expect_eq "$3: exit status" 1 "$(<"$SUITE_TMP/board/$1.$2.status")"
}

# section TITLE: the event lines of a group's section of OUT, without
# their leading blanks.
section() {
    awk -v head="$1 group (" 'index($0, head) == 1 { inside = 1; next } inside && $0 == "" { exit }
        inside { sub(/^  /, ""); print }' "$OUT"
}

# The events of a section: the Nth; all but the leader; the cycles and
# page faults, which the board counts; the events the check's loop must
# produce (its table in check_groups.cpp) but for those; and all the rest.
event_line() {
    section "$1" | sed -n "$2p"
}
member_events() {
    section "$1" | tail -n +2
}
board_events() {
    section "$1" | grep -E '^(cpu cycles|CPU cycles|page faults) \('
}
loop_names='branches|i-cache reads|branch speculated|branch predicted|instructions speculated|L1 D-cache access'
loop_events() {
    section "$1" | grep -E "^($loop_names) \\("
}
other_events() {
    section "$1" | grep -vE "^(instructions|instructions retired|cpu cycles|CPU cycles|page faults|$loop_names) \\("
}

# machine_line KEY: the value of a line of OUT's Machine section.
machine_line() {
    sed -n "s/^  $1: //p" "$OUT"
}

# program_line PROGRAM: the program's verdict in OUT.
program_line() {
    sed -n "s/^  $1: //p" "$OUT"
}

# expect_each LABEL PATTERN COMMAND...: every line COMMAND writes matches
# the extended regular expression, and there is at least one.
expect_each() {
    local lines bad
    lines=$("${@:3}" || true)
    bad=$(grep -vE -- "$2" <<<"$lines" || true)
    if [[ -n $lines && -z $bad ]]; then
        suite_pass "$1"
    else
        suite_fail "$1"
        echo "  lines not matching /$2/:"
        sed 's/^/  | /' <<<"${bad:-(no lines)}"
    fi
}

# expect_loop_count LABEL LINE: an instructions line of a group that ran
# the whole window: the count lies 0 to window_allowance above the loop's.
expect_loop_count() {
    local counted loop
    if [[ $2 =~ \):\ counts:\ ([0-9]+)\;\ the\ loop\ has\ ([0-9]+)\ instructions,\ [-+][0-9]+:\ sane ]]; then
        counted=${BASH_REMATCH[1]}
        loop=${BASH_REMATCH[2]}
        if ((counted >= loop && counted - loop <= window_allowance)); then
            suite_pass "$1"
            return
        fi
    fi
    suite_fail "$1"
    echo "  expected a sane count 0 to $window_allowance above the loop's, got: $2"
}

# The machine as the board shows it, whoever runs the check.
expect_board_machine() {
    local processor=$1
    expect_each "$2: processor" "^Arm $processor \\(implementer 0x41, part 0x[0-9a-f]+\\); not a Cortex-A72: " \
        machine_line processor
    local pmu=${processor,,}
    expect_each "$2: the PMU device" "(^|, )armv7_${pmu/-/_} \\(type [0-9]+, multiplexing every [0-9]+ ms\\)" \
        machine_line "PMU devices"
    expect_each "$2: virtualisation" "device tree \"linux,dummy-virt\"" machine_line virtualisation
    # The armmp kernel, built without LPAE, has no transparent huge pages.
    expect_eq "$2: transparent huge pages" "none told (no /sys/kernel/mm/transparent_hugepage/enabled)" \
        "$(machine_line "transparent huge pages")"
    expect_each "$2: THP for stride_scan" "^the kernel has no transparent huge pages: .* the one 4 KiB zero page" \
        machine_line "THP for stride_scan"
}

case_counts() {
    board_boot "$COUNTER_CHECK" -- "$BOARD_PROBE" share /suite/counter_check
    local group line
    result 1 counter_check "alone"
    expect_board_machine Cortex-A15 "alone"
    expect_each "alone: paranoid level, as root" "^[0-9-]+: this user is privileged" machine_line perf_event_paranoid
    for group in "${groups[@]}"; do
        while IFS= read -r line; do
            expect_loop_count "alone: $group group: instructions" "$line"
        done < <(section "$group" | grep -E '^instructions( retired)? \(')
        # The TLB group has neither.
        [[ $group == "native TLB" ]] ||
            expect_each "alone: $group group: cycles and page faults count" ': counts: [1-9][0-9]*$' \
                board_events "$group"
        # The board models none of them; the generic data access group has none.
        [[ $group == "generic data access" ]] ||
            expect_each "alone: $group group: the loop's events not implemented here" \
                ": opened but counted nothing: not implemented here \\(the check's loop, [a-z ]+, must produce it and it counted 0\\)$" \
                loop_events "$group"
        expect_each "alone: $group group: every other event counted nothing" \
            ': opened but counted nothing \(the PMU may not implement it here\)$' other_events "$group"
    done
    for program in "${counting_programs[@]}"; do
        expect_each "alone: $program's verdict" \
            '^its .* group will read 0 for .*: the PMU may not implement them here$' \
            program_line "$program"
    done
    expect_eq "alone: busy_sum's verdict" "opens no counters" "$(program_line busy_sum)"
    expect_empty "alone: standard error" "$ERR"

    # With a second group on its process, each of the check's groups runs
    # in turns with it: about half of each window, on a board that rotates
    # them every few milliseconds through a window of some 60.
    result 2 board_probe "shared"
    expect_lines "shared: the second user's group" "$ERR" "sharing 7 counters with /suite/counter_check"
    for group in "${groups[@]}"; do
        expect_each "shared: $group group: every event shared, about half the time" \
            ': shared: ran [3-6][0-9]\.[0-9]% of the window, counting [0-9]+ \(the kernel shared the counters with another user\)$' \
            section "$group"
    done
    for program in "${counting_programs[@]}"; do
        expect_each "shared: $program's verdict" \
            '^its .* group ran only [3-6][0-9]\.[0-9]% of the time: its counts will be too low(; |$)' \
            program_line "$program"
    done
}

case_paranoid() {
    board_boot --user 1000 --paranoid 3 "$COUNTER_CHECK"
    local group
    result 1 counter_check "a user at paranoid 3"
    expect_board_machine Cortex-A15 "a user at paranoid 3"
    expect_eq "a user at paranoid 3: paranoid level" \
        "3: only privileged users may count (the suite needs 2 or less: sudo sysctl -w kernel.perf_event_paranoid=2)" \
        "$(machine_line perf_event_paranoid)"
    for group in "${groups[@]}"; do
        expect_each "a user at paranoid 3: $group group: the leader refused, with the fix" \
            ': refused: EACCES \(Permission denied\): perf_event_paranoid is 3, .*; fix: sudo sysctl -w kernel\.perf_event_paranoid=2 ' \
            event_line "$group" 1
        expect_each "a user at paranoid 3: $group group: the rest not opened" \
            ': not opened: the programs stop at the refused event above$' member_events "$group"
    done
    for program in "${counting_programs[@]}"; do
        expect_each "a user at paranoid 3: $program's verdict" \
            '^its .* group will be refused: .+: EACCES \(Permission denied\)(; |$)' \
            program_line "$program"
    done
}

case_held() {
    local mode group
    for mode in pinned flexible; do
        board_boot --beside "$BOARD_PROBE hold $mode" "$COUNTER_CHECK"
        expect_lines "beside a $mode holder: the holder" "$SUITE_TMP/board/0.board_probe.stdout" "holding 7 counters"
        result 1 counter_check "beside a $mode holder"
        for group in "${groups[@]}"; do
            expect_each "beside a $mode holder: $group group: never scheduled" \
                ': never scheduled: it did not run at all in the window' \
                section "$group"
        done
        for program in "${counting_programs[@]}"; do
            expect_each "beside a $mode holder: $program's verdict" \
                '^its .* group will never be scheduled: it does not fit the counters, or something holds them(; |$)' \
                program_line "$program"
        done
    done
}

case_cortex_a7() {
    board_boot --cpu cortex-a7 "$COUNTER_CHECK"
    local group
    result 1 counter_check "Cortex-A7"
    expect_board_machine Cortex-A7 "Cortex-A7"
    for group in "${generic_groups[@]}"; do
        expect_each "Cortex-A7: $group group: opens, never scheduled" \
            ': never scheduled: it did not run at all in the window' \
            section "$group"
    done
    for group in "${native_groups[@]}"; do
        expect_each "Cortex-A7: $group group: its sixth event refused" ': refused: EINVAL \(Invalid argument\): ' \
            event_line "$group" 6
    done
    expect_each "Cortex-A7: grid_generic's verdict" \
        '^its .* group will never be scheduled: it does not fit the counters, or something holds them(; |$)' \
        program_line grid_generic
    for program in grid_memory grid_instr flip_branch link_hop stride_scan; do
        expect_each "Cortex-A7: $program's verdict" \
            '^its .* group will be refused: [^:]+ \(4:0x[0-9a-f]+\): EINVAL \(Invalid argument\)(; |$)' \
            program_line "$program"
    done
}

suite_cases "counts paranoid held cortex_a7" "$@"
suite_finish
