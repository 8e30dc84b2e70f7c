#!/usr/bin/env bash
# Usage: board_usage_test.sh [refusals|processors]...
#        (run by CTest in the host build; with no case named, all cases run)
#
# board/board.sh without a boot: its bad usage, refused before it prepares
# or boots anything, and its processors, which it takes from its list
# (board/board_cpus.txt) for its usage, its help and its --cpu.
source "$(dirname "$0")/../support/e2e_lib.sh"
source_tree=$(cd "$(dirname "$0")/../.." && pwd)

# list_names LIST writes the names of the processors of a list, one a line.
list_names() {
    awk -F'|' '!/^#/ && NF { print $1 }' "$1"
}

# board.sh refuses bad usage with status 2 before it prepares or boots
# anything, so that a mistyped command costs no boot and is not told as a
# failed program (1) or a failed board (3). An option without its value or
# with one of the wrong kind says so and shows the usage; two different
# files of one name, which the board's one folder of programs cannot hold,
# are named both, and a processor it cannot have with those it can.
case_refusals() {
    local board=$source_tree/board/board.sh build=$SUITE_TMP/board_build other=$SUITE_TMP/other
    local file=$SUITE_TMP/a_file entry label arguments message option
    local -a argv rows=() refusals names
    mkdir -p "$build/programs" "$other"
    printf 'one program\n' >"$build/programs/link_hop"
    printf 'another program\n' >"$other/link_hop"
    : >"$file"
    # The usage is the help's first lines, up to its blank line.
    suite_capture bash "$board" --help
    local usage=$SUITE_OUT.usage
    sed '/^$/,$d' "$SUITE_OUT" >"$usage"
    for option in --build --out --timeout --user --paranoid --cpu --beside --under --model-prefetch --plugin; do
        rows+=("$option with no value|$option|board: $option needs a value")
    done
    rows+=("--out naming a file|--out $file link_hop|board: the results folder $file is not a folder")
    rows+=("--model-prefetch neither on nor off|--model --model-prefetch 1 link_hop|board: --model-prefetch needs on or off, not 1")
    rows+=("--model-prefetch without --model|--model-prefetch off link_hop|board: --model-l2, --model-prefetch and --model-plugin go with --model")
    # Values the kernel cannot take, the edges and those bash's 64-bit
    # arithmetic would wrap around, and octal-looking ones.
    local user_message="board: --user needs a user id, a whole number from 0 to 4294967294, not"
    local level_message="board: --paranoid needs a level, a whole number from -2147483648 to 2147483647, not"
    for entry in 4294967295 4294967296 18446744073709551616 007 -1 1e3; do
        rows+=("--user $entry|--user $entry link_hop|$user_message $entry")
    done
    for entry in 9999999999 2147483648 -2147483649 18446744073709551617 010 -0x1 +1; do
        rows+=("--paranoid $entry|--paranoid $entry link_hop|$level_message $entry")
    done
    for entry in "${rows[@]}"; do
        IFS='|' read -r label arguments message <<<"$entry"
        read -ra argv <<<"$arguments"
        suite_capture bash "$board" --build "$build" "${argv[@]}"
        expect_eq "board.sh, $label: exit status" 2 "$SUITE_STATUS"
        expect_file_eq "board.sh, $label: the message and the usage" "$SUITE_ERR" < <(echo "$message" && cat "$usage")
    done
    refusals=("two jobs|link_hop 32 -- $other/link_hop|$build/programs/link_hop and $other/link_hop"
        "a job and the program beside it|--beside $other/link_hop link_hop|$other/link_hop and $build/programs/link_hop"
        "a job and the program under it|--under $other/link_hop link_hop|$other/link_hop and $build/programs/link_hop")
    for entry in "${refusals[@]}"; do
        IFS='|' read -r label arguments message <<<"$entry"
        read -ra argv <<<"$arguments"
        suite_capture bash "$board" --build "$build" "${argv[@]}"
        expect_eq "board.sh, two programs named link_hop, $label: exit status" 2 "$SUITE_STATUS"
        expect_lines "board.sh, two programs named link_hop, $label: the message" "$SUITE_ERR" \
            "board: two programs are named link_hop, $message; the board holds one file of each name"
        expect_empty "board.sh, two programs named link_hop, $label: standard output" "$SUITE_OUT"
    done
    # The edges of the ranges are taken: board.sh goes on to the program.
    for arguments in "--user 4294967294" "--paranoid -2147483648" "--paranoid 2147483647" "--paranoid 0"; do
        read -ra argv <<<"$arguments"
        suite_capture bash "$board" --build "$build" "${argv[@]}" no_program
        expect_lines "board.sh, $arguments: taken, the program is what is refused" "$SUITE_ERR" \
            "board: no such program: $build/programs/no_program"
    done
    # A processor the board cannot have is named with those it can: the
    # list's, in its order.
    mapfile -t names < <(list_names "$source_tree/board/board_cpus.txt")
    suite_capture bash "$board" --build "$build" --cpu cortex-a0 link_hop
    expect_eq "board.sh, a processor the board cannot have: exit status" 2 "$SUITE_STATUS"
    expect_lines "board.sh, a processor the board cannot have: the message" "$SUITE_ERR" \
        "board: not a processor of the board: cortex-a0 (it has: ${names[*]})"
    # An L2 the model cannot have is refused by the model's own rule, asked
    # of the check beside its plugin, with its reason: whole multiples of
    # 1024 whose sets are no power of two, and a size past 64 bits.
    local plugins=$SUITE_TMP/plugins size
    mkdir -p "$plugins" "$build/tools"
    : >"$plugins/liba72_model.so"
    : >"$build/tools/libperf_watch_model.so"
    cp "$SUITE_BIN/../tools/model_settings_check" "$plugins/"
    rows=("3145728|the model cannot have an L2 of 3145728 bytes: a cache's number of sets is not a power of two"
        "3072|the model cannot have an L2 of 3072 bytes: a cache's number of sets is not a power of two"
        "4294966272|the model cannot have an L2 of 4294966272 bytes: a cache's number of sets is not a power of two"
        "18446744073710600192|not an L2 size in bytes from 1 to 4294967295: 18446744073710600192")
    for entry in "${rows[@]}"; do
        IFS='|' read -r size message <<<"$entry"
        suite_capture bash "$board" --build "$build" --model --model-plugin "$plugins/liba72_model.so" \
            --model-l2 "$size" --out "$SUITE_TMP/out_$size" link_hop
        expect_eq "board.sh, --model-l2 $size: exit status" 2 "$SUITE_STATUS"
        expect_lines "board.sh, --model-l2 $size: the message" "$SUITE_ERR" "board: --model-l2 $size: $message"
    done
    # An extra plugin that is not there is refused before any boot, named
    # without its arguments; a --witness whose plugin set-up has not built
    # into the cache is what the board needs.
    suite_capture bash "$board" --build "$build" --plugin "$SUITE_TMP/no_plugin.so,limit=1" link_hop
    expect_eq "board.sh, --plugin naming no file: exit status" 2 "$SUITE_STATUS"
    expect_lines "board.sh, --plugin naming no file: the message" "$SUITE_ERR" "board: no plugin: $SUITE_TMP/no_plugin.so"
    suite_capture env BOARD_CACHE="$SUITE_TMP/no_cache" bash "$board" --build "$build" --witness link_hop
    expect_eq "board.sh, --witness without its plugin: exit status" 5 "$SUITE_STATUS"
    expect_lines "board.sh, --witness without its plugin: the message" "$SUITE_ERR" \
        "board: no QEMU cache plugin at $SUITE_TMP/no_cache/qemu-plugin/libcache.so (scripts/setup.sh builds it)"
}

# The processors come from the list alone: a copy of the board's folder
# whose list has one more row offers it in its usage, lists it in its help
# under --cpu (the first row there as the default), and takes it for
# --cpu, going on to the program; with the row gone again it is refused.
case_processors() {
    local folder=$SUITE_TMP/board build=$SUITE_TMP/build choice row
    local -a names
    mkdir -p "$folder" "$build/programs"
    cp "$source_tree"/board/* "$source_tree"/scripts/{script_help.sh,packages.sh,packages.txt} "$folder/"
    row="cortex-a99|Cortex-A99|0xd99|9|qemu-system-aarch64|virt|arm64|arm,armv8-pmuv3|a made-up Cortex-A99"
    echo "$row" >>"$folder/board_cpus.txt"
    mapfile -t names < <(list_names "$folder/board_cpus.txt")
    expect_eq "the list with the row added: its last name" cortex-a99 "${names[-1]}"
    choice=$(IFS='|' && echo "${names[*]}")
    suite_capture bash "$folder/board.sh" --help
    expect_eq "--help: exit status" 0 "$SUITE_STATUS"
    expect_eq "--help: the usage offers the list's processors" 1 "$(grep -cF "[--cpu $choice]" "$SUITE_OUT")"
    # Under --cpu, a line for each, in the list's order, the first marked as
    # the default; the added one with its words and its counters.
    sed -n '/^  --cpu NAME /,/^  --beside /p' "$SUITE_OUT" | grep -E '^ {21}[a-z]' | awk '{ print $1 }' >"$SUITE_TMP/listed"
    expect_file_eq "--help: the processors under --cpu" "$SUITE_TMP/listed" \
        < <(printf '%s:\n' "${names[@]}" | sed '1s/:$//')
    expect_eq "--help: the first is the default" 1 "$(grep -cE "^ {21}${names[0]} \(the default\):" "$SUITE_OUT")"
    expect_eq "--help: the added one's board and counters" 1 \
        "$(tr -s ' \n' ' ' <"$SUITE_OUT" | grep -cF "cortex-a99: QEMU's virt board with a made-up Cortex-A99; its PMU has 9 counters")"
    suite_capture bash "$folder/board.sh" --build "$build" --cpu cortex-a99 no_program
    expect_eq "--cpu the added one: exit status" 2 "$SUITE_STATUS"
    expect_lines "--cpu the added one: taken, the program is what is refused" "$SUITE_ERR" \
        "board: no such program: $build/programs/no_program"
    grep -v '^cortex-a99|' "$source_tree/board/board_cpus.txt" >"$folder/board_cpus.txt"
    suite_capture bash "$folder/board.sh" --build "$build" --cpu cortex-a99 no_program
    expect_lines "--cpu the one no longer listed: refused" "$SUITE_ERR" \
        "board: not a processor of the board: cortex-a99 (it has: ${names[*]::${#names[@]}-1})"
}

suite_cases "refusals processors" "$@"
suite_finish
