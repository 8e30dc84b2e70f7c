#!/usr/bin/env bash
# Usage: scripts/run.sh [--native | --board | --stand-in]
#
# Sets up what is missing, builds the suite and runs its main job: every
# program in turn, in the suite's order. On a machine whose kernel offers
# hardware counters the programs run here with them (--native forces
# that). On a machine without, they run on the emulated Arm board of
# scripts/board.sh instead, one board each, side by side (--board forces
# that): the board's counts do not depend on this machine's load. With
# --stand-in they run here with the stand-in for the kernel's counters
# preloaded, which answers every request and counts nothing. At the end it
# names, one line each, the programs that did not complete.
#
# Before the programs it runs the pre-flight check, counter_check, where
# they run and as they will run, and writes its report first: what the
# counters will do for each program. A check that finds a program whose
# counts will not be right (a group refused, never scheduled, shared, or
# reading 0) is said again at the end; it stops no program, since the
# programs' own output shows what they met.
#
# Exit status: 0 when every program completed; 1 when one or more did not
# (a group that could not be opened, or another failure of the program);
# 2 for bad usage; 3 when the set-up, the build or the board's preparation
# failed, so that no program ran.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/tree_lock.sh"
usage="usage: scripts/run.sh [--native | --board | --stand-in]"

mode=
case ${1-} in
"") ;;
--native) mode=native ;;
--board) mode=board ;;
--stand-in) mode=stand-in ;;
*) echo "$usage" >&2; exit 2 ;;
esac
(($# <= 1)) || { echo "$usage" >&2; exit 2; }
hold_tree_lock scripts/run.sh

# setup_failed WHAT ends the run before any program ran.
setup_failed() {
    echo "run: $1 failed, so no program ran" >&2
    exit 3
}

# build KIND builds the suite and reads its programs, in the suite's order,
# from the list the build writes.
programs=()
check=
build() {
    "$top/scripts/build.sh" "$1" >/dev/null || setup_failed "the $1 build"
    check=$top/build/$1/tools/counter_check
    local name rest
    while read -r name rest; do programs+=("$name"); done <"$top/build/$1/suite_programs.txt"
}

# has_counters tells whether the kernel offers a hardware PMU: a device
# other than its software ones under /sys/bus/event_source/devices.
has_counters() {
    local device
    for device in /sys/bus/event_source/devices/*; do
        case ${device##*/} in
        cpu | cpu_core | cpu_atom | armv* | arm_cortex* | arm_pmu*) return 0 ;;
        esac
    done
    return 1
}

if [[ -z $mode ]]; then
    if has_counters; then
        mode=native
    else
        echo "run: this machine's kernel offers no hardware counters (no PMU under /sys/bus/event_source/devices), so the suite runs on the emulated Arm board"
        mode=board
    fi
fi

"$top/scripts/setup.sh" || setup_failed "the set-up"

failed=()
check_status=0
check_heading="== counter_check (pre-flight check) =="
# note_status PROGRAM STATUS ERRORS_FILE records a program that did not
# complete, with its standard error joined into one line. A group that
# could not be opened ends with status 1 and the counter library's or the
# recipe's own text; status 1 also ends a lost report or a failed
# allocation, which are told as any other status.
note_status() {
    local message
    (($2 != 0)) || return 0
    message=$(paste -sd';' "$3" | sed 's/;/; /g')
    if (($2 == 1)) && grep -qE "^(Error opening|Couldn't (add|make))" "$3"; then
        failed+=("$1 could not open its counters: ${message:-no message}")
    else
        failed+=("$1 ended with exit status $2: ${message:-no message}")
    fi
}

# The stand-in is preloaded by its file name and found through
# LD_LIBRARY_PATH: the loader splits LD_PRELOAD at spaces, whatever the
# quoting, so a full path would break in a tree whose path has spaces.
bin=$top/build/host/programs
stand_in_dir=$top/build/host/perf_stand_in
stand_in=libperf_stand_in.so

# run_here [stand-in]: every program on this machine, one after the other,
# with the stand-in preloaded if asked.
run_here() {
    local with=${1-} program status errors
    build host
    errors=$(mktemp)
    echo "$check_heading"
    run_one "$with" "$check" || check_status=$?
    for program in "${programs[@]}"; do
        echo "== $program =="
        status=0
        run_one "$with" "$bin/$program" 2>"$errors" || status=$?
        cat "$errors" >&2
        note_status "$program" "$status" "$errors"
    done
    rm -f "$errors"
}

# run_one [stand-in] PROGRAM runs a program here, with the stand-in
# preloaded if asked.
run_one() {
    if [[ $1 == stand-in ]]; then
        LD_LIBRARY_PATH=$stand_in_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} LD_PRELOAD=$stand_in "$2"
    else
        "$2"
    fi
}

# run_on_boards: every program on a board of its own, all at once; each
# program's name as its board starts and its time when it ends, then each
# program's output under its name, in the suite's order.
run_on_boards() {
    build arm
    "$top/scripts/board.sh" --prepare || setup_failed "preparing the board"
    echo "board: QEMU's virt board with a Cortex-A15 (not a Cortex-A72) under Debian's armhf kernel: instructions and cycles count exactly, one cycle per instruction; cache, TLB and branch events read 0"
    local results program status
    results=$(mktemp -d)
    local -A pid=()
    local started=$SECONDS
    # The check boots a board of its own, beside the programs' boards.
    (
        code=0
        "$top/scripts/board.sh" --build "$top/build/arm" --out "$results/check" "$check" \
            >"$results/check.board" 2>&1 || code=$?
        echo "$code" >"$results/check.code"
    ) &
    local check_pid=$!
    for program in "${programs[@]}"; do
        echo "started: $program"
        (
            begin=$SECONDS
            code=0
            "$top/scripts/board.sh" --build "$top/build/arm" --out "$results/$program" "$program" \
                >"$results/$program.board" 2>&1 || code=$?
            echo "$code" >"$results/$program.code"
            echo "done: $program ($((SECONDS - begin)) s)"
        ) &
        pid[$program]=$!
    done
    for program in "${programs[@]}"; do
        wait "${pid[$program]}" || true
    done
    wait "$check_pid" || true
    echo "all boards done in $((SECONDS - started)) s"
    echo "$check_heading"
    status=$(<"$results/check.code")
    if ((status == 0 || status == 1)); then
        cat "$results/check/1.counter_check.stdout"
        cat "$results/check/1.counter_check.stderr" >&2
        check_status=$(<"$results/check/1.counter_check.status")
    else
        cat "$results/check.board" >&2
        check_status=$status
    fi
    for program in "${programs[@]}"; do
        echo "== $program =="
        status=$(<"$results/$program.code")
        if ((status == 0 || status == 1)); then
            cat "$results/$program/1.$program.stdout"
            cat "$results/$program/1.$program.stderr" >&2
            note_status "$program" "$(<"$results/$program/1.$program.status")" \
                "$results/$program/1.$program.stderr"
        else
            cat "$results/$program.board" >&2
            failed+=("$program: its board failed (scripts/board.sh exit status $status)")
        fi
    done
    rm -rf "$results"
}

case $mode in
native) run_here ;;
stand-in) run_here stand-in ;;
board) run_on_boards ;;
esac

if ((check_status == 1)); then
    echo
    echo "The pre-flight check found programs whose counts will not be right here: see its verdicts under \"$check_heading\"."
elif ((check_status != 0)); then
    echo
    echo "The pre-flight check could not run (exit status $check_status): see its error above."
fi
if ((${#failed[@]} > 0)); then
    echo
    echo "Programs that did not complete:"
    printf '  %s\n' "${failed[@]}"
    if [[ $mode == native ]]; then
        echo "Where this machine has no counters, run them on the emulated board: scripts/run.sh --board"
        echo "or under the stand-in: LD_LIBRARY_PATH=$(printf %q "$stand_in_dir") LD_PRELOAD=$stand_in $(printf %q "$bin")/<program>"
    fi
    exit 1
fi
