#!/usr/bin/env bash
# Usage: scripts/run.sh [--native | --board | --stand-in] [--model]
#                      [--builds DIR] [--out DIR]
#
# Sets up what is missing, builds the suite and runs its main job: every
# program in turn, in the suite's order. On a machine whose kernel offers
# hardware counters the programs run here with them (--native forces
# that). On a machine without, they run on the emulated Arm boards of
# board/board.sh instead, one board each, side by side (--board forces
# that): the board's counts do not depend on this machine's load. Each
# runs on the Cortex-A72 board (Debian's arm64 kernel, the programs in
# compat mode), but a program whose groups that board's pre-flight check
# finds refused (grid_generic, whose generic events its PMU lacks) runs on
# the Cortex-A15 board (Debian's armhf kernel), as a line says. With
# --stand-in they run here with the stand-in for the kernel's counters
# preloaded, which answers every request and counts nothing. At the end it
# names, one line each, the programs that did not complete, as the runner
# tells them. The programs run through the suite's runner
# (tools/suite_runner), which keeps each run as a results folder under
# results/: every program's output and status, results.csv and
# results.json; its summary table follows the programs' output, and the
# folder is named on the last line.
#
# Before the programs it runs the pre-flight check, counter_check, where
# they run and as they will run, and writes its report first: what the
# counters will do for each program. The runner says each program's
# verdict on standard error before the jobs start, and on the boards once
# that their readings of 0 (no cache, TLB or branch-prediction events
# under QEMU) are expected there. Elsewhere a check that finds a program
# whose counts will not be right (a group refused, never scheduled,
# shared, or reading 0) is said again at the end; it stops no program,
# since the programs' own output shows what they met.
#
# With --model the boards run the model of the Cortex-A72's caches, TLBs
# and branch prediction (board/board.sh --model), and the summary shows
# beside each count and metric the model's figure for the same window,
# labelled modelled: what a Cortex-A72 would count, by a model, never a
# measurement. It makes the job many times longer (on 3 of this VM's
# cores 27 minutes against 3, grid_memory the longest), so it is not the
# default; on a machine with counters, which counts natively, it is bad
# usage.
#
# With --builds DIR it runs the builds already made in DIR/host and
# DIR/arm (the folder that holds both, as build/ does) as they are, with
# neither the set-up nor a build: a job run after the tests of those very
# builds, which must count what was tested. With --out DIR the results
# folder is made under DIR instead of results/.
#
# Exit status: 0 when every program completed; 1 when one or more did not
# (a group that could not be opened, or another failure of the program);
# 2 for bad usage; 3 when the set-up, the build or the board's preparation
# failed, so that no program ran.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/tree_lock.sh"
source "$top/scripts/pmu_devices.sh"
source "$top/scripts/script_help.sh"
usage="usage: scripts/run.sh [--native | --board | --stand-in] [--model] [--builds DIR] [--out DIR]"
script_help_if_asked "$0" "$usage" "$@"

mode=
model=0
builds=
results_parent=$top/results
while (($# > 0)); do
    case $1 in
    --native | --board | --stand-in)
        [[ -z $mode ]] || { echo "$usage" >&2; exit 2; }
        mode=${1#--}
        ;;
    --model) model=1 ;;
    --builds)
        (($# > 1)) || { echo "$usage" >&2; exit 2; }
        builds=$(cd "$2" 2>/dev/null && pwd) || { echo "run: --builds $2: no such folder" >&2; exit 2; }
        shift
        ;;
    --out)
        [[ -n ${2-} ]] || { echo "$usage" >&2; exit 2; }
        results_parent=$2
        shift
        ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
if ((model == 1)) && [[ -n $mode && $mode != board ]]; then
    echo "run: --model runs the model on the emulated boards: it goes with --board, not --$mode" >&2
    exit 2
fi
hold_tree_lock scripts/run.sh

# setup_failed WHAT ends the run before any program ran.
setup_failed() {
    echo "run: $1 failed, so no program ran" >&2
    exit 3
}

# build KIND builds the suite (unless --builds names builds already made)
# and reads its programs, in the suite's order, from the list the build
# writes.
programs=()
build() {
    if [[ -z $builds ]]; then
        "$top/scripts/build.sh" "$1" >/dev/null || setup_failed "the $1 build"
    elif [[ ! -f $build_dir/$1/suite_programs.txt ]]; then
        setup_failed "finding the $1 build in $build_dir"
    fi
    local name rest
    programs=()
    while read -r name rest; do programs+=("$name"); done <"$build_dir/$1/suite_programs.txt"
}
build_dir=${builds:-$top/build}

if [[ -z $mode ]]; then
    if has_counters; then
        if ((model == 1)); then
            echo "run: this machine's kernel offers hardware counters ($PMU_DEVICE), so the suite counts here, where the model does not run; --board --model runs it on the emulated boards" >&2
            exit 2
        fi
        mode=native
    else
        echo "run: this machine's kernel offers no hardware counters (no PMU under /sys/bus/event_source/devices), so the suite runs on the emulated Arm board"
        mode=board
    fi
fi

[[ -n $builds ]] || "$top/scripts/setup.sh" || setup_failed "the set-up"

check_status=0
check_heading="== counter_check (pre-flight check) =="
# The stand-in commands named at the end, one for each program that did not
# complete: the stand-in is preloaded by its file name and found through
# LD_LIBRARY_PATH, since the loader splits LD_PRELOAD at spaces.
bin=$build_dir/host/programs
stand_in_dir=$build_dir/host/perf_stand_in
stand_in=libperf_stand_in.so

# The runner runs the check and the programs where they are to run and
# keeps everything in a new folder under results/: each program's output
# and status, results.csv and results.json (see the README). Its progress
# shows on standard error; its summary table is shown after the programs.
build host
runner=$build_dir/host/tools/suite_runner
runner_args=(run --where "$mode" --out "$results_parent")
if [[ $mode == board ]]; then
    build arm
    "$top/board/board.sh" --prepare || setup_failed "preparing the board"
    echo "board: QEMU's virt board with its model of a Cortex-A72 under Debian's arm64 kernel (armv8 PMU driver), a program it refuses on a Cortex-A15 under Debian's armhf kernel (armv7 PMU driver); neither is a Cortex-A72's timing: instructions and cycles count exactly, one cycle per instruction; cache, TLB and branch events read 0"
    # Every program on a board of its own, all at once.
    runner_args+=(--arm-build "$build_dir/arm" --jobs "${#programs[@]}" --board-cpu "cortex-a72,cortex-a15")
    ((model == 0)) || runner_args+=(--model)
fi
summary=$(mktemp)
runner_status=0
"$runner" "${runner_args[@]}" >"$summary" || runner_status=$?
folder=$(sed -n 's/^results: //p' "$summary")
[[ -n $folder && -d $folder ]] || { cat "$summary"; rm -f "$summary"; setup_failed "the runner (exit status $runner_status)"; }

echo "$check_heading"
if [[ -e $folder/preflight.txt ]]; then
    # The machine and each program's verdict; every event's is in the
    # folder.
    awk '/^[^ ]/ { shown = $0 == "Machine" || $0 == "Programs" } shown' "$folder/preflight.txt"
    echo "(every event's verdict: $(printf %q "$folder/preflight.txt"))"
    cat "$folder/preflight.stderr" >&2
    check_status=$(<"$folder/preflight.status")
else
    check_status=127
fi
# Where a program ran on another board than the first, the runner's line
# that says so and why.
grep '^board: ' "$summary" || true
for program in "${programs[@]}"; do
    echo "== $program =="
    if [[ -e $folder/$program.1.status ]]; then
        cat "$folder/$program.1.stdout"
        cat "$folder/$program.1.stderr" >&2
    fi
done
# The runner's summary table, and after it, one line each, the programs
# that did not complete.
table=$(sed -e '/^results: /d' -e '/^board: /d' -e '/^Programs that did not complete:$/,$d' "$summary")
echo
echo "$table"
mapfile -t incomplete < <(sed -n '/^Programs that did not complete:$/,/^results: /s/^  //p' "$summary")
rm -f "$summary"

# On the boards the runner said before the jobs that their readings of 0
# are the board's own limits, so only elsewhere is the finding said again.
if ((check_status == 1)); then
    if [[ $mode != board ]]; then
        echo
        echo "The pre-flight check found programs whose counts will not be right here: see its verdicts under \"$check_heading\"."
    fi
elif ((check_status != 0)); then
    echo
    echo "The pre-flight check could not run (exit status $check_status): see its error above."
fi
finish() {
    echo
    echo "Results: $(printf %q "$folder")"
    exit "$1"
}
if ((${#incomplete[@]} > 0)); then
    echo
    echo "Programs that did not complete:"
    printf '  %s\n' "${incomplete[@]}"
    if [[ $mode == native ]]; then
        echo "Where this machine has no counters, run them on the emulated board: scripts/run.sh --board"
        echo "or each under the stand-in:"
        # The runner's line starts with the program's name; the main job
        # gives the programs no arguments.
        for line in "${incomplete[@]}"; do
            echo "  LD_LIBRARY_PATH=$(printf %q "$stand_in_dir") LD_PRELOAD=$stand_in $(printf %q "$bin/${line%%[ :]*}")"
        done
    fi
    finish 1
fi
finish 0
