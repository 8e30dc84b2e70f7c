#!/usr/bin/env bash
# Usage: board_storage_test.sh CASE...   (run by CTest in the Arm build,
# which sets SUITE_BIN and BOARD)
#
# board/board.sh and the files it writes and keeps. Cases:
#   full   a file system with no space left for the work folder, for the
#          --out folder and for the command's own standard output: status 3
#          (the board failed, not a program), a message that says where,
#          and no partial file left as a program's output; small tmpfs
#          mounts, so only as root
#   cache  a cache of its own, fetched, then damaged (a kernel cut short, a
#          busybox of random bytes, a device tree of random bytes of its
#          own size), then without its manifest: each time the next
#          --prepare says what it found and fetches or makes it again, and
#          then a --prepare finds it whole and says nothing; and a
#          --prepare with --cpu makes that processor's files alone (no
#          boot)
source "$(dirname "$0")/../support/e2e_lib.sh"
: "${BOARD:?BOARD must name board/board.sh}"
build=${SUITE_BIN%/programs}

# prepare LABEL [OPTION...] runs board/board.sh --prepare (after the
# options), its status in SUITE_STATUS and its messages in SUITE_ERR; a
# machine that cannot prepare a board skips the whole script.
prepare() {
    suite_capture bash "$BOARD" "${@:2}" --prepare
    if [[ $SUITE_STATUS == 5 ]]; then
        suite_skip "$1" "this machine cannot prepare the emulated board: $(head -n 1 "$SUITE_ERR")"
        suite_finish
    fi
    expect_eq "$1: the status of --prepare" 0 "$SUITE_STATUS"
}

# expect_match LABEL PATTERN FILE checks that FILE is one line matching the
# extended regular expression PATTERN.
expect_match() {
    if [[ $(wc -l <"$3") == 1 && $(<"$3") =~ $2 ]]; then
        suite_pass "$1"
    else
        suite_fail "$1"
        echo "  expected one line matching: $2"
        sed 's/^/  | /' "$3"
    fi
}

case_full() {
    if [[ $(id -u) != 0 ]]; then
        suite_skip "a full file system" "mounting the small file systems it needs takes root"
        return
    fi
    prepare "a full file system"
    local cache=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}
    small=$SUITE_TMP/small
    # The mounts go before the scratch folder that holds them.
    trap 'umount "$small/work" "$small/out" 2>/dev/null; rm -rf "$SUITE_TMP"' EXIT
    mkdir -p "$small/work" "$small/out"
    # 256 KiB cannot hold busybox (1.2 MiB), the first file of the image.
    if ! mount -t tmpfs -o size=256k board_test "$small/work" 2>"$SUITE_ERR" ||
        ! mount -t tmpfs -o size=1m board_test "$small/out" 2>"$SUITE_ERR"; then
        suite_skip "a full file system" "cannot mount a tmpfs here: $(head -n 1 "$SUITE_ERR")"
        return
    fi

    # A full work folder: before the boot.
    TMPDIR=$small/work suite_capture bash "$BOARD" --build "$build" link_hop 1
    expect_eq "a full work folder: the board's status" 3 "$SUITE_STATUS"
    expect_match "a full work folder: the message" \
        "^board: no space left in the work folder $small/work/[^ ]+ for the guest's image$" "$SUITE_ERR"
    expect_empty "a full work folder: standard output" "$SUITE_OUT"
    expect_eq "a full work folder: nothing left in it" "" "$(ls -A "$small/work")"

    # A --out folder with 64 KiB left, which holds the console's log and
    # kernel.txt but not the 108,894 bytes of seq 20000 (busybox from the
    # cache, as a program of its own); and standard output on /dev/full.
    # Two boots side by side.
    head -c $((1024 * 1024 - 64 * 1024)) /dev/zero >"$small/out/filler"
    local results=$small/out/results out_status=0 stdout_status=0
    bash "$BOARD" --build "$build" --out "$results" "$cache/busybox" seq 20000 \
        >"$SUITE_TMP/out.stdout" 2>"$SUITE_TMP/out.stderr" &
    local out_board=$!
    bash "$BOARD" --build "$build" "$cache/busybox" echo whole >/dev/full 2>"$SUITE_TMP/stdout.stderr" &
    local stdout_board=$!
    wait "$out_board" || out_status=$?
    wait "$stdout_board" || stdout_status=$?

    expect_eq "a full --out folder: the board's status" 3 "$out_status"
    expect_lines "a full --out folder: the message" "$SUITE_TMP/out.stderr" \
        "board: no space left in the --out folder $results for the stdout of busybox"
    expect_empty "a full --out folder: standard output" "$SUITE_TMP/out.stdout"
    expect_eq "a full --out folder: the console's log, the kernel's name and no part of the program's output" \
        "console.log kernel.txt" "$(find "$results" -mindepth 1 -printf '%f\n' | sort | paste -sd ' ')"
    expect_eq "a full --out folder: the console's log, whole" 1 "$(grep -c 'reboot: Power down' "$results/console.log")"

    expect_eq "a full standard output: the board's status" 3 "$stdout_status"
    expect_lines "a full standard output: the message" "$SUITE_TMP/stdout.stderr" \
        "board: no space left on standard output for the stdout of busybox"
}

# The fetched files of the cache, and each processor's device tree with its
# pmu node's compatible strings as dtc writes them, for the processors
# case_cache prepares.
fetched_files=()
tree_pmus=()

# expect_tree LABEL PROCESSOR checks that the cache's device tree for the
# processor names its PMU.
expect_tree() {
    local entry
    for entry in "${tree_pmus[@]}"; do
        [[ ${entry%%|*} == "$2" ]] || continue
        expect_eq "$1: the device tree for $2 names its PMU" 1 "$(dtc -q -I dtb -O dts \
            "$BOARD_CACHE/board-$2.dtb" 2>/dev/null | grep -cF "compatible = ${entry#*|};")"
    done
}

# expect_whole LABEL checks the cache's kernels and busybox against the sums
# of the first fetch, and its device trees, which QEMU writes with a seed of
# its own each time, for the PMU node they were given.
expect_whole() {
    expect_eq "$1: the kernels and busybox fetched again" "$sums" \
        "$(cd "$BOARD_CACHE" && sha256sum "${fetched_files[@]}")"
    local entry
    for entry in "${tree_pmus[@]}"; do
        expect_tree "$1" "${entry%%|*}"
    done
}

case_cache() {
    export BOARD_CACHE=$SUITE_TMP/cache
    local sums kernel_bytes busybox_bytes dtb_bytes line
    # A Cortex-A7's files alone first, so that the damage below is mended
    # without fetching the 64-bit kernel too: only the last --prepare,
    # for every processor, fetches that.
    fetched_files=(vmlinuz busybox)
    tree_pmus=('cortex-a7|"arm,cortex-a7-pmu"')
    prepare "a new cache" --cpu cortex-a7
    sums=$(cd "$BOARD_CACHE" && sha256sum "${fetched_files[@]}")
    kernel_bytes=$(wc -c <"$BOARD_CACHE/vmlinuz")
    busybox_bytes=$(wc -c <"$BOARD_CACHE/busybox")
    dtb_bytes=$(wc -c <"$BOARD_CACHE/board-cortex-a7.dtb")
    expect_whole "a new cache"
    # --cpu prepares what a board with that processor needs, and no more.
    expect_eq "a new cache for a Cortex-A7: no other processor's files" "" \
        "$(cd "$BOARD_CACHE" && ls -d vmlinuz-arm64 board-cortex-a15.dtb board-cortex-a72.dtb 2>/dev/null)"

    truncate -s 1000000 "$BOARD_CACHE/vmlinuz"
    head -c 5000 /dev/urandom >"$BOARD_CACHE/busybox"
    head -c "$dtb_bytes" /dev/urandom >"$BOARD_CACHE/board-cortex-a7.dtb"
    prepare "a damaged cache" --cpu cortex-a7
    for line in "board: the cached kernel is damaged (1000000 bytes where $kernel_bytes were kept); fetching it again" \
        "board: the cached busybox is damaged (5000 bytes where $busybox_bytes were kept); fetching it again" \
        "board: the cached device tree for cortex-a7 is damaged (its SHA-256 is not the one kept); making it again"; do
        expect_eq "a damaged cache: says \"$line\"" 1 "$(grep -cxF "$line" "$SUITE_ERR")"
    done
    expect_whole "a damaged cache"

    # A cache from before the manifest: fetched and made again, once.
    rm -f "$BOARD_CACHE/manifest"
    prepare "a cache without its manifest" --cpu cortex-a7
    expect_eq "a cache without its manifest: says so" 1 "$(grep -cxF \
        "board: the cache $BOARD_CACHE has no manifest of its files' sizes and sums (an older board.sh made it); fetching and making them again" \
        "$SUITE_ERR")"
    expect_whole "a cache without its manifest"

    prepare "a whole cache" --cpu cortex-a7
    expect_empty "a whole cache: nothing to say" "$SUITE_ERR"

    # Every processor's files: the 64-bit kernel fetched, every device tree
    # naming its PMU, and then a cache found whole.
    fetched_files=(vmlinuz busybox)
    tree_pmus=('cortex-a15|"arm,cortex-a15-pmu"' 'cortex-a7|"arm,cortex-a7-pmu"'
        'cortex-a72|"arm,cortex-a72-pmu\0arm,armv8-pmuv3"')
    prepare "every processor's files"
    expect_whole "every processor's files"
    # An arm64 kernel image has the magic "ARM\x64" at byte 56.
    expect_eq "every processor's files: the arm64 kernel" "41524d64" \
        "$(od -An -tx1 -j56 -N4 "$BOARD_CACHE/vmlinuz-arm64" | tr -d ' ')"
    prepare "every processor's files, whole" --cpu cortex-a72
    expect_empty "every processor's files, whole: nothing to say" "$SUITE_ERR"
}

suite_cases "full cache" "$@"
suite_finish
