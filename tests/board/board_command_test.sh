#!/usr/bin/env bash
# Usage: board_command_test.sh   (run by CTest in the Arm build, which sets
# SUITE_BIN, SUITE_STAND_IN, BOARD_PROBE and BOARD)
#
# board/board.sh itself: each program's output and status handed back
# apart and byte for byte, its arguments passed as they were given, the
# watch's records handed back with them, and its own exit status telling a
# program's failure from a failed boot, a time-out and bad usage.
source "$(dirname "$0")/../support/e2e_lib.sh"
: "${BOARD:?BOARD must name board/board.sh}"
build=${SUITE_BIN%/programs}

# board LABEL ARGS... runs board/board.sh with the build and ARGS; its
# status in SUITE_STATUS, its own output in SUITE_OUT and SUITE_ERR. A
# machine that cannot prepare a board skips the whole script.
board() {
    local label=$1
    shift
    suite_capture bash "$BOARD" --build "$build" "$@"
    if [[ $SUITE_STATUS == 5 ]]; then
        suite_skip "$label" "this machine cannot prepare the emulated board: $(head -n 1 "$SUITE_ERR")"
        suite_finish
    fi
}

range_error="link_hop: the number of list elements must be between 1 and 33554431"

# Three programs of one name on one board: the first refuses its argument
# (status 2), the second reads 12 from an argument with blanks and quotes
# in it, and the third, a copy of the build's link_hop elsewhere (the same
# content, so the board's one file of that name is it), refuses its own.
results=$SUITE_TMP/results
mkdir "$SUITE_TMP/copy"
cp "$SUITE_BIN/link_hop" "$SUITE_TMP/copy/"
board "three programs" --out "$results" link_hop 0 -- link_hop " 12 'x\"\$(false)" -- "$SUITE_TMP/copy/link_hop" 40000000
expect_eq "three programs: the board's status (a program failed)" 1 "$SUITE_STATUS"
expect_lines "first program: status" "$results/1.link_hop.status" 2
expect_empty "first program: standard output" "$results/1.link_hop.stdout"
expect_lines "first program: standard error" "$results/1.link_hop.stderr" "$range_error"
expect_lines "second program: status" "$results/2.link_hop.status" 0
expect_eq "second program: its argument read as 12" "Number of list elements: 12" \
    "$(head -n 1 "$results/2.link_hop.stdout")"
expect_empty "second program: standard error" "$results/2.link_hop.stderr"
expect_lines "the copy of the first: status" "$results/3.link_hop.status" 2
expect_lines "the copy of the first: standard error" "$results/3.link_hop.stderr" "$range_error"
# The results' blocks are taken out of the console; the kernel's lines stay.
if grep -qE '^@@board [0-9]+ (stdout|stderr|status)|^@@board done' "$results/console.log"; then
    suite_fail "the console log holds none of the results"
else
    suite_pass "the console log holds none of the results"
fi
expect_eq "the console log ends with the board's power-down" 1 \
    "$(grep -c 'reboot: Power down' "$results/console.log")"

# One program without --out: its output on the command's own.
board "one program" link_hop 0
expect_eq "one program: the board's status" 1 "$SUITE_STATUS"
expect_empty "one program: standard output" "$SUITE_OUT"
expect_lines "one program: standard error" "$SUITE_ERR" "$range_error"

# busy_sum runs for half a minute: a 5-second bound stops the boot.
board "time-out" --timeout 5 busy_sum
expect_eq "time-out: the board's status" 4 "$SUITE_STATUS"
expect_empty "time-out: standard output" "$SUITE_OUT"

# A job that powers the board off (busybox from the cache, as a program of
# its own): the board ends before it hands back any result.
cache=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}
board "failed boot" "$cache/busybox" poweroff -f
expect_eq "failed boot: the board's status" 3 "$SUITE_STATUS"
expect_empty "failed boot: standard output" "$SUITE_OUT"

# session_processes SID writes the name of each process of the session,
# one a line.
session_processes() {
    local stat line fields
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$stat" || continue
        read -ra fields <<<"${line##*) }"
        [[ ${fields[3]} != "$1" ]] || cat "${stat%stat}comm" 2>/dev/null || true
    done
}

# A board killed while it runs passes the signal to QEMU, waits for it and
# ends 128+N, leaving nothing of its session running: busy_sum would run
# for half a minute, the signal comes once QEMU runs. (SIGINT is as these,
# but a background job of this script would start with it ignored.)
for entry in "TERM|143" "HUP|129"; do
    IFS='|' read -r signal expected <<<"$entry"
    setsid bash "$BOARD" --build "$build" busy_sum >"$SUITE_TMP/killed.out" 2>"$SUITE_TMP/killed.err" &
    board_pid=$!
    for ((tries = 0; tries < 600; tries++)); do
        ! session_processes "$board_pid" | grep -q '^qemu-system' || break
        sleep 0.1
    done
    expect_eq "SIG$signal: QEMU ran in the board's session" 1 "$(session_processes "$board_pid" | grep -c '^qemu-system')"
    sleep 1
    kill -s "$signal" "$board_pid"
    killed_status=0
    wait "$board_pid" || killed_status=$?
    expect_eq "SIG$signal: the board's status" "$expected" "$killed_status"
    expect_lines "SIG$signal: standard error" "$SUITE_TMP/killed.err" "board: ended by SIG$signal, the board stopped"
    session_processes "$board_pid" >"$SUITE_TMP/killed.left"
    expect_empty "SIG$signal: nothing of its session left running" "$SUITE_TMP/killed.left"
done

# QEMU's own message, when it ends with an error, on the board's standard
# error too: here a model plugin that is an empty file.
: >"$SUITE_TMP/empty_plugin.so"
rm -rf "$results"
board "a plugin QEMU cannot load" --out "$results" --model --model-plugin "$SUITE_TMP/empty_plugin.so" link_hop 1
expect_eq "a plugin QEMU cannot load: the board's status" 3 "$SUITE_STATUS"
qemu_said=$(grep -v '^[[:space:]]*$' "$results/console.log" | tail -n 1)
expect_eq "a plugin QEMU cannot load: QEMU names the plugin" 1 "$(grep -c "empty_plugin.so" <<<"$qemu_said")"
expect_eq "a plugin QEMU cannot load: its message told" 1 \
    "$(grep -cxF "board: QEMU ended with status 1: $qemu_said" "$SUITE_ERR")"

# The kernel each board boots, named in the --out folder's kernel.txt from
# the cache's manifest: busybox's uname -r on the board (Debian's package
# of a kernel is linux-image-RELEASE) and the file in the cache say the
# same. A processor of each kernel, and the file the board boots it from.
for entry in "cortex-a15|vmlinuz" "cortex-a72|vmlinuz-arm64"; do
    IFS='|' read -r cpu file <<<"$entry"
    rm -rf "$results"
    board "the kernel, $cpu" --cpu "$cpu" --out "$results" "$cache/busybox" uname -r
    expect_eq "the kernel, $cpu: the board's status" 0 "$SUITE_STATUS"
    read -r _ _ sum package version _ < <(awk -v file="$file" '$1 == file' "$cache/manifest")
    expect_lines "the kernel, $cpu: kernel.txt, its manifest's line" "$results/kernel.txt" \
        "file $file" "package $package" "version $version" "sha256 $sum"
    expect_eq "the kernel, $cpu: the file in the cache has that SHA-256" "$sum  -" "$(sha256sum <"$cache/$file")"
    expect_eq "the kernel, $cpu: the board booted the kernel of kernel.txt's package" \
        "$(sed -n 's/^package //p' "$results/kernel.txt")" "linux-image-$(<"$results/1.busybox.stdout")"
done

# A program beside the jobs: started first, ended with SIGTERM after them.
# The holder takes every counter the board's processor has: six event
# counters and the cycle counter on the Cortex-A15, four and the cycle
# counter on the Cortex-A7.
for entry in "cortex-a15|7" "cortex-a7|5"; do
    IFS='|' read -r cpu counters <<<"$entry"
    rm -rf "$results"
    board "beside, $cpu" --cpu "$cpu" --out "$results" --beside "$BOARD_PROBE hold flexible" "$BOARD_PROBE" ones 10
    expect_eq "beside, $cpu: the board's status" 0 "$SUITE_STATUS"
    expect_lines "beside, $cpu: the holder's first line" "$results/0.board_probe.stdout" "holding $counters counters"
    expect_lines "beside, $cpu: the holder ended by SIGTERM" "$results/0.board_probe.status" 143
    expect_lines "beside, $cpu: the job ran" "$results/1.board_probe.status" 0
done
# A program beside the jobs that ends before its first line fails the
# board, and the jobs do not run.
board "beside, ending at once" --out "$results.2" --beside "link_hop 0" link_hop 12
expect_eq "beside, ending at once: the board's status" 3 "$SUITE_STATUS"
expect_lines "beside, ending at once: its status" "$results.2/0.link_hop.status" 2
if [[ -e $results.2/1.link_hop.status ]]; then
    suite_fail "beside, ending at once: the job did not run"
else
    suite_pass "beside, ending at once: the job did not run"
fi

# The watch's records come back as a fourth part of each job, an empty one
# too, and a user's job can write its own: the first job refuses its
# argument before opening anything, the second counts as user 1000, which
# perf_event_paranoid 2 lets count its own process.
rm -rf "$results"
board "watched" --watch --user 1000 --paranoid 2 --out "$results" link_hop 0 -- link_hop 32
expect_eq "watched: the board's status (a program failed)" 1 "$SUITE_STATUS"
expect_empty "watched: the first job's record" "$results/1.link_hop.watch"
expect_lines "watched: the first job's standard error" "$results/1.link_hop.stderr" "$range_error"
expect_eq "watched: the second job ran" 0 "$(<"$results/2.link_hop.status")"
expect_eq "watched: the second job's record, a line for each counter of its window" \
    "0 1 2 3 4 5" "$(sed -nE 's/^window 1\.1 counter ([0-9]) type .* enabled [0-9]+ running [0-9]+ pid [0-9]+$/\1/p' \
        "$results/2.link_hop.watch" | paste -sd ' ')"
# Without --out the record follows the job's standard error, under its line.
board "watched, one program" --watch link_hop 0
expect_eq "watched, one program: the board's status" 1 "$SUITE_STATUS"
expect_empty "watched, one program: standard output" "$SUITE_OUT"
expect_lines "watched, one program: standard error" "$SUITE_ERR" "$range_error" "== link_hop (watch record) =="
# A build without the watch cannot run with it.
mkdir -p "$SUITE_TMP/no_watch/programs"
cp "$SUITE_BIN/link_hop" "$SUITE_TMP/no_watch/programs/"
suite_capture bash "$BOARD" --build "$SUITE_TMP/no_watch" --watch link_hop 1
expect_eq "a build without the watch: the board's status" 2 "$SUITE_STATUS"
expect_lines "a build without the watch: the message" "$SUITE_ERR" \
    "board: no watch in the build: $SUITE_TMP/no_watch/tools/libperf_watch.so"

# Bad usage, before any boot.
usage_cases=("no program|" "a time-out that is no number|--timeout soon link_hop"
    "an unknown program|no_such_program" "an unknown option|--fast link_hop"
    "a processor the board cannot have|--cpu cortex-a53 link_hop")
for entry in "${usage_cases[@]}"; do
    IFS='|' read -r label arguments <<<"$entry"
    read -ra argv <<<"$arguments"
    board "$label" "${argv[@]}"
    expect_eq "$label: the board's status" 2 "$SUITE_STATUS"
done
board "a beside program of no name" --beside " " link_hop
expect_eq "a beside program of no name: the board's status" 2 "$SUITE_STATUS"

suite_finish
