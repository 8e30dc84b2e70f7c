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
# names, one line each, the programs that did not complete. Exit status 0
# when every program completed, else 1; 2 for bad usage.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/run.sh [--native | --board | --stand-in]"
programs=(grid_generic grid_memory grid_instr flip_branch link_hop stride_scan busy_sum)

mode=
case ${1-} in
"") ;;
--native) mode=native ;;
--board) mode=board ;;
--stand-in) mode=stand-in ;;
*) echo "$usage" >&2; exit 2 ;;
esac
(($# <= 1)) || { echo "$usage" >&2; exit 2; }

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

"$top/scripts/setup.sh"

failed=()
# note_status PROGRAM STATUS ERRORS_FILE records a program that did not
# complete, with the library's perror line and its own text joined into one
# line. Status 1 is a group that could not be opened; anything else is not.
note_status() {
    local message
    (($2 != 0)) || return 0
    message=$(paste -sd';' "$3" | sed 's/;/; /g')
    if (($2 == 1)); then
        failed+=("$1 could not open its counters: ${message:-no message}")
    else
        failed+=("$1 ended with exit status $2: ${message:-no message}")
    fi
}

# run_here [PRELOAD]: every program on this machine, one after the other.
run_here() {
    local preload=${1-} program status
    "$top/scripts/build.sh" host >/dev/null
    local bin=$top/build/host/programs errors
    errors=$(mktemp)
    for program in "${programs[@]}"; do
        echo "== $program =="
        status=0
        if [[ -n $preload ]]; then
            LD_PRELOAD=$preload "$bin/$program" 2>"$errors" || status=$?
        else
            "$bin/$program" 2>"$errors" || status=$?
        fi
        cat "$errors" >&2
        note_status "$program" "$status" "$errors"
    done
    rm -f "$errors"
}

# run_on_boards: every program on a board of its own, all at once; each
# program's name as its board starts and its time when it ends, then each
# program's output under its name, in the suite's order.
run_on_boards() {
    "$top/scripts/build.sh" arm >/dev/null
    "$top/scripts/board.sh" --prepare
    echo "board: QEMU's virt board with a Cortex-A15 (not a Cortex-A72) under Debian's armhf kernel: instructions and cycles count exactly, one cycle per instruction; cache, TLB and branch events read 0"
    local results program status
    results=$(mktemp -d)
    local -A pid=()
    local started=$SECONDS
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
    echo "all boards done in $((SECONDS - started)) s"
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
stand-in) run_here "$top/build/host/perf_stand_in/libperf_stand_in.so" ;;
board) run_on_boards ;;
esac

if ((${#failed[@]} > 0)); then
    echo
    echo "Programs that did not complete:"
    printf '  %s\n' "${failed[@]}"
    if [[ $mode == native ]]; then
        echo "To run them where this machine has no counters: scripts/run.sh --board (the emulated board) or scripts/run.sh --stand-in"
    fi
    exit 1
fi
