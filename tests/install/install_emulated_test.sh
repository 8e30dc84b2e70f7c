#!/usr/bin/env bash
# Usage: install_emulated_test.sh   (run by CTest in the Arm build, which sets
# what install_test.sh needs, and BOARD)
#
# The example of examples/, built against the staged install through the
# CMake package and through pkg-config, in C++ and in C, on the emulated
# board (board/board.sh): the real kernel's perf_event, and exact
# instruction counts. Each build must exit 0 with its whole output in the
# shape it prints and the sum of its array, and the instructions retired
# in its window must be what its loop makes them: the loop's size read
# from the build's disassembly (tests/machine_code/loop_sizes.awk; install_test.sh's
# example case fixes what those instructions are) times the elements, and
# the rest of sum_array once. The board's cache events read 0, so only
# their lines' shape is checked.
source "$(dirname "$0")/install_test.sh"
source "$(dirname "$0")/../support/board_lib.sh"

# A window also holds the return from the enable request and the entry to
# the disable request, and the example's checks of the two calls' results:
# 85 instructions in every boot and for every size. So the count must lie
# 0 to 160 above the prediction; a loop one instruction longer for each
# element is millions above it.
allowance=160

# Each build runs with an array of its own size, from one element to a
# million.
declare -A sizes=([array_sum]=1000000 [array_sum_c]=65536 [array_sum_pkg]=4096 [array_sum_c_pkg]=1)

# function_counts PROGRAM sets loop_size, loop_entry and function_size for
# sum_array in PROGRAM's disassembly. Thumb-2's width suffixes come off the
# branches first, so that loop_sizes.awk knows them as branches.
function_counts() {
    local kind a b
    loop_size=0 loop_entry=0 function_size=0
    while read -r kind a b; do
        case $kind in
        size) function_size=$a ;;
        loop) loop_size=$a loop_entry=$b ;;
        esac
    done < <("$SUITE_OBJDUMP" -d -C --no-show-raw-insn "$1" | sed -E 's/^( *[0-9a-f]+:\t)(b[a-z]*)\.[nw]\t/\1\2\t/' |
        awk -v fn=sum_array -f "$here/../machine_code/loop_sizes.awk")
}

# masked_report turns the number at the end of each line after the
# elements and the sum, where the board's counts stand, into #.
masked_report() {
    sed -E '3,$s/-?[0-9][0-9,.]*$/#/'
}

stage=$SUITE_TMP/stage
stage_install "$stage"
build_examples "$stage" "$SUITE_TMP/example"
bin=$SUITE_TMP/example/bin

runs=()
for name in "${examples[@]}"; do runs+=("$bin/$name" "${sizes[$name]}" --); done
board_boot "${runs[@]}"

n=0
for name in "${examples[@]}"; do
    n=$((n + 1))
    size=${sizes[$name]}
    out=$SUITE_TMP/board/$n.$name.stdout
    expect_eq "$name $size: exit status" 0 "$(<"$SUITE_TMP/board/$n.$name.status")"
    expect_empty "$name $size: standard error" "$SUITE_TMP/board/$n.$name.stderr"
    mask_clock "$out"
    masked_report <"$out" >"$out.masked"
    expect_file_eq "$name $size: standard output, the counts masked" "$out.masked" \
        < <(example_output "$size" POSIX | masked_report)

    # The loop's instructions for every element, its closing test once
    # more if it is entered there, and the function's other instructions
    # once.
    function_counts "$bin/$name"
    around=$((function_size - loop_size))
    predicted=$((size * loop_size + loop_entry + around))
    counted=$(sed -n 's/^Instructions: *\([0-9]*\)$/\1/p' "$out")
    excess=$((counted - predicted))
    if ((excess >= 0 && excess <= allowance)); then
        suite_pass "$name $size: $counted instructions counted, $predicted predicted ($size x $loop_size in the loop, $around around it), $excess above (allowed 0 to $allowance)"
    else
        suite_fail "$name $size: instructions"
        echo "  counted $counted, predicted $predicted: $excess above the prediction, allowed 0 to $allowance"
    fi
done
suite_finish
