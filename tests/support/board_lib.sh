#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/board_lib.sh"   (after e2e_lib.sh, with
# BOARD naming board/board.sh and SUITE_BIN the Arm build's programs)
#
# board_boot PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]... (after board.sh's
# own options, if any) runs the programs on one board of the Arm build;
# results in $SUITE_TMP/board. A machine that cannot prepare a board skips
# the case; a board that fails fails it. A case run by board_run_cases
# boots the board its table names for it. expect_record checks a watch
# record. measured_under names, for a failed check's message, the kernel
# its allowance was measured under and the one the board booted.
#
# board_run_cases [CASE[:BOARD]...] runs a script's cases from its table,
# board_cases: one row per case, "CASE BOARD...", each board named as
# board.sh's --cpu names it. It calls case_CASE with board_cpu set to the
# board, for each CASE:BOARD given, for each of its boards where a CASE is
# given alone, and for every row when nothing is given; a case or a board
# the table does not hold ends the script with status 2.
: "${BOARD:?BOARD must name board/board.sh}"

board_cpu=

board_boot() {
    rm -rf "$SUITE_TMP/board"
    local status=0
    local -a cpu=()
    [[ -z $board_cpu ]] || cpu=(--cpu "$board_cpu")
    bash "$BOARD" --build "${SUITE_BIN%/programs}" --out "$SUITE_TMP/board" --timeout 1500 "${cpu[@]}" "$@" ||
        status=$?
    case $status in
    0 | 1) ;;
    5)
        suite_skip "the board" "this machine cannot prepare the emulated board (board/board.sh --prepare says why)"
        suite_finish ;;
    *)
        suite_fail "the board ran (board/board.sh exit status $status)"
        tail -n 20 "$SUITE_TMP/board/console.log" 2>/dev/null | sed 's/^/  | /'
        suite_finish ;;
    esac
}

# ---- the kernel ----

# booted_kernel prints the kernel the last board_boot's board booted, as
# uname -r names it there: the package board.sh's kernel.txt names is
# Debian's linux-image-RELEASE. Nothing when the board named none. A test
# that checks a run of another board (the main job's) names its kernel.txt
# in board_kernel_file.
board_kernel_file=
booted_kernel() {
    local package
    package=$(sed -n 's/^package linux-image-//p' "${board_kernel_file:-$SUITE_TMP/board/kernel.txt}" 2>/dev/null) ||
        true
    echo "$package"
}

# The kernels the board tests' allowances and bounds of instructions were
# measured under, by board (uname -r there): Debian's 6.1.0-59 of each
# architecture, the kernels the pages named when they were set (the
# Cortex-A7 board boots the Cortex-A15 board's). Each test says beside its
# figures what they counted under a later kernel.
declare -A measured_kernel=([cortex-a15]=6.1.0-59-armmp [cortex-a7]=6.1.0-59-armmp [cortex-a72]=6.1.0-59-arm64)

# measured_under BOARD prints what the message of a failed check adds when
# its allowance was measured on that board (cortex-a15 when it is empty):
# the kernel it was measured under and the one the last board_boot's board
# booted, so that a change of kernel reads as one.
measured_under() {
    local booted measured=${measured_kernel[${1:-cortex-a15}]}
    booted=$(booted_kernel)
    if [[ -z $booted ]]; then
        echo "measured under $measured; this board named no kernel (no kernel.txt)"
    elif [[ $booted == "$measured" ]]; then
        echo "measured under $measured, the kernel this board booted too"
    else
        echo "measured under $measured; this board booted $booted, another kernel"
    fi
}

# ---- the watch's record ----

# expect_record LABEL FILE whole|shared checks the watch's record of a
# program's one counting window with its group of six counters: six lines,
# counters 0 to 5 of window 1.1, each having run its whole window (running
# equal to enabled) or, shared, some of it and less than all.
expect_record() {
    local runs what="its whole window"
    [[ $3 == whole ]] || what="part of its window, not all"
    runs=$(awk -v kind="$3" '$1 == "window" && $2 == "1.1" && $10 > 0 &&
        (kind == "whole" ? $12 == $10 : $12 > 0 && $12 < $10) { printf "%s%s", sep, $4; sep = " " }
        END { print "" }' "$2")
    expect_eq "$1: six counters, each running $what" "0 1 2 3 4 5" "$runs"
    expect_eq "$1: one window" 6 "$(wc -l <"$2")"
}

board_run_cases() {
    local row arg name board
    local -a chosen=("$@") words pairs=()
    if ((${#chosen[@]} == 0)); then
        # board_cases is the sourcing script's table.
        # shellcheck disable=SC2154
        for row in "${board_cases[@]}"; do chosen+=("${row%% *}"); done
    fi
    for arg in "${chosen[@]}"; do
        name=${arg%%:*} board=
        [[ $arg != *:* ]] || board=${arg#*:}
        words=()
        for row in "${board_cases[@]}"; do
            [[ ${row%% *} != "$name" ]] || read -ra words <<<"$row"
        done
        if ((${#words[@]} == 0)) || [[ -n $board && " ${words[*]:1} " != *" $board "* ]]; then
            echo "unknown case: $arg (the table's cases and their boards: $(printf '%s; ' "${board_cases[@]}"))" >&2
            exit 2
        fi
        if [[ -n $board ]]; then
            pairs+=("$name:$board")
        else
            for board in "${words[@]:1}"; do pairs+=("$name:$board"); done
        fi
    done
    for arg in "${pairs[@]}"; do
        board_cpu=${arg#*:}
        echo "-- $arg"
        "case_${arg%%:*}"
    done
    board_cpu=
}
