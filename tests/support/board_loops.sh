#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/board_loops.sh"   (after e2e_lib.sh, with
# SUITE_BIN the Arm build's programs and SUITE_OBJDUMP the build's objdump)
#
# The instructions a measured loop retires on the board, predicted from the
# program's disassembly: read_loops reads a function's loop nest
# (tests/machine_code/loop_sizes.awk), nest_count multiplies it by the
# loops' trip counts.
board_loops_folder=$(dirname "${BASH_SOURCE[0]}")

# read_loops PROGRAM FUNCTION reads the function's loop nest from the
# program's disassembly (see loop_sizes.awk; a PROGRAM with a / in it is a
# file of its own, a library or a test's tool): loop_size and loop_entry,
# outermost first, loop_skip (instructions that the innermost loop's
# forward branches jump over) and function_size, for the scripts that
# source this one (not every one reads all of them).
# shellcheck disable=SC2034
read_loops() {
    local kind a b file=$1
    [[ $file == */* ]] || file=$SUITE_BIN/$1
    loop_size=()
    loop_entry=()
    loop_skip=0
    function_size=0
    while read -r kind a b; do
        case $kind in
        size) function_size=$a ;;
        loop) loop_size+=("$a"); loop_entry+=("$b") ;;
        skip) loop_skip=$((loop_skip + a)) ;;
        esac
    done < <("${SUITE_OBJDUMP:?SUITE_OBJDUMP must name the build objdump}" -d -C --no-show-raw-insn "$file" |
        awk -v fn="$2" -f "$board_loops_folder/../machine_code/loop_sizes.awk")
    ((${#loop_size[@]} > 0)) || { suite_fail "$1: the loops of $2 found in the disassembly"; suite_finish; }
}

# nest_count TRIPS... prints the instructions that the nest read last
# retires when entered once, its loops running TRIPS times each (outermost
# first): the innermost loop's instructions times its trips, and at each
# level outward the loop's own instructions around the inner loop plus the
# inner loop's count, times the level's trips; a loop entered by a jump to
# its closing test runs that test once more.
nest_count() {
    local -a trips=("$@")
    local level=$((${#loop_size[@]} - 1))
    ((${#trips[@]} == level + 1)) || { echo "nest_count: ${#trips[@]} trip counts for $((level + 1)) loops" >&2; return 1; }
    local count=$((trips[level] * loop_size[level] + loop_entry[level]))
    for ((level = level - 1; level >= 0; level--)); do
        count=$((trips[level] * (loop_size[level] - loop_size[level + 1] + count) + loop_entry[level]))
    done
    echo "$count"
}
