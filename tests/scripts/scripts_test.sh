#!/usr/bin/env bash
# Usage: scripts_test.sh [lock|status|stand_in_command|board_usage]...   (run
# by CTest in the host build; with no case named, all cases run)
#
# The suite's own scripts, each in a scratch copy of the source tree: runs
# in one tree take turns, a build that fails is told apart from programs
# that fail, and the stand-in command that scripts/run.sh prints works when
# pasted, from a tree whose path has spaces. And scripts/board.sh's bad
# usage, refused before it prepares or boots anything.
source "$(dirname "$0")/../support/e2e_lib.sh"
source_tree=$(cd "$(dirname "$0")/../.." && pwd)

# scratch_tree DIR copies the source tree, without its builds, into DIR.
scratch_tree() {
    mkdir -p "$1"
    tar -C "$source_tree" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
}

# Each script, started while another run holds the tree's lock, says that it
# waits and does wait; the case stops it once it is seen waiting.
case_lock() {
    local tree=$SUITE_TMP/lock_tree entry script holder pid i
    local -a words
    scratch_tree "$tree"
    mkdir -p "$tree/build"
    # The holder runs in a session of its own, so that stopping it stops
    # its sleep too, and keeps none of the test's output open.
    setsid flock "$tree/build/.lock" sleep 600 </dev/null >/dev/null 2>&1 &
    holder=$!
    # The scripts start only once the holder has the lock: on a busy machine
    # a script started at once could take it first and never wait.
    for ((i = 0; i < 300; i++)); do
        flock -n "$tree/build/.lock" true || break
        sleep 0.1
    done
    for entry in "build.sh host" "test.sh" "run.sh --stand-in"; do
        read -ra words <<<"$entry"
        script=${words[0]}
        # Emptied here, not only by the background job's redirection, which
        # may come after the first look below and leave the last script's
        # message to be found.
        : >"$SUITE_ERR"
        # The scripts must not see the lock of the run that started CTest.
        env -u SUITE_TREE_LOCK setsid bash "$tree/scripts/$script" "${words[@]:1}" \
            >"$SUITE_OUT" 2>"$SUITE_ERR" &
        pid=$!
        for ((i = 0; i < 300; i++)); do
            grep -q "waiting for it to end" "$SUITE_ERR" && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        expect_eq "$script: says that it waits" \
            "scripts/$script: another run of the suite's scripts is using $tree/build; waiting for it to end" \
            "$(head -n 1 "$SUITE_ERR")"
        if kill -0 "$pid" 2>/dev/null; then
            suite_pass "$script: waits while the tree is in use"
        else
            suite_fail "$script: waits while the tree is in use"
        fi
        kill -- -"$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    kill -- -"$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
}

# A tree whose configuration fails: scripts/run.sh ends with status 3, not
# the 1 of a program that could not open its counters.
case_status() {
    local tree=$SUITE_TMP/status_tree
    scratch_tree "$tree"
    echo "this is not a command(" >>"$tree/CMakeLists.txt"
    suite_capture env -u SUITE_TREE_LOCK bash "$tree/scripts/run.sh" --stand-in
    expect_eq "a failed build: exit status" 3 "$SUITE_STATUS"
    expect_eq "a failed build: its last line" "run: the host build failed, so no program ran" \
        "$(tail -n 1 "$SUITE_ERR")"
}

# Where the programs cannot open counters, scripts/run.sh --native lists
# them as the runner tells them and names the command that runs one under
# the stand-in; pasted with a program's name, it runs that program under
# the stand-in.
case_stand_in_command() {
    local tree="$SUITE_TMP/a tree with spaces" line command
    scratch_tree "$tree"
    # The scratch build is configured without its tests first (run.sh's
    # build keeps the cached setting): the case is about what run.sh
    # prints, and GoogleTest and the test binaries would be most of its time.
    (cd "$tree" && cmake --preset host -DBUILD_TESTING=OFF >/dev/null)
    suite_capture env -u SUITE_TREE_LOCK bash "$tree/scripts/run.sh" --native
    if [[ $SUITE_STATUS == 0 ]]; then
        suite_skip "stand-in command" "this machine's counters opened, so no program failed and no command was named"
        return
    fi
    expect_eq "a native run without counters: exit status" 1 "$SUITE_STATUS"
    # The pre-flight check comes first and its finding is said at the end.
    expect_eq "a native run without counters: the check's report first" \
        "== counter_check (pre-flight check) ==" "$(head -n 1 "$SUITE_OUT")"
    expect_eq "a native run without counters: the check's verdict on busy_sum" 1 \
        "$(grep -c '^  busy_sum: opens no counters$' "$SUITE_OUT")"
    expect_eq "a native run without counters: the check's finding at the end" 1 \
        "$(grep -c '^The pre-flight check found programs whose counts will not be right here' "$SUITE_OUT")"
    # The runner's list of the programs that did not complete, once, after
    # the summary: every counter program, with the counter library's two
    # lines and the event the runner finds for the leader (grid_generic's
    # generic groups have the leader 1, instructions).
    expect_eq "a native run without counters: the list's heading, once" 1 \
        "$(grep -c '^Programs that did not complete:$' "$SUITE_OUT")"
    expect_eq "a native run without counters: grid_generic's line" 1 \
        "$(grep -cxF '  grid_generic could not open its counters: peAddLeader: No such file or directory; Error opening leader 1 (instructions, 0:0x1)' "$SUITE_OUT")"
    local counter_programs
    counter_programs=$(awk '$1 != "busy_sum" { n++ } END { print n }' "$tree/build/host/suite_programs.txt")
    expect_eq "a native run without counters: a line for each counter program" "$counter_programs" \
        "$(grep -c '^  [a-z_]* could not open its counters: peAddLeader: ' "$SUITE_OUT")"
    line=$(grep '^or under the stand-in: ' "$SUITE_OUT" || true)
    if [[ -z $line ]]; then
        suite_fail "a native run without counters: names the stand-in command"
        return
    fi
    command=${line#or under the stand-in: }
    command=${command/<program>/link_hop 1}
    suite_capture bash -c "$command"
    expect_eq "the pasted command: exit status" 0 "$SUITE_STATUS"
    expect_eq "the pasted command: link_hop's first line" "Number of list elements: 1" \
        "$(head -n 1 "$SUITE_OUT")"
}

# scripts/board.sh refuses bad usage with status 2 before it prepares or
# boots anything, so that a mistyped command costs no boot and is not told
# as a failed program (1) or a failed board (3). An option without its
# value or with one of the wrong kind says so and shows the usage; two
# different files of one name, which the board's one folder of programs
# cannot hold, are named both, and a processor it cannot have with those it
# can.
case_board_usage() {
    local board=$source_tree/scripts/board.sh build=$SUITE_TMP/board_build other=$SUITE_TMP/other
    local file=$SUITE_TMP/a_file entry label arguments message option
    local -a argv rows=() refusals
    mkdir -p "$build/programs" "$other"
    printf 'one program\n' >"$build/programs/link_hop"
    printf 'another program\n' >"$other/link_hop"
    : >"$file"
    suite_capture bash "$board" --help
    local usage=$SUITE_OUT.usage
    mv "$SUITE_OUT" "$usage"
    for option in --build --out --timeout --user --paranoid --cpu --beside --under; do
        rows+=("$option with no value|$option|board: $option needs a value")
    done
    rows+=("--out naming a file|--out $file link_hop|board: the results folder $file is not a folder")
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
    # A processor the board cannot have is named with those it can.
    suite_capture bash "$board" --build "$build" --cpu cortex-a53 link_hop
    expect_eq "board.sh, a processor the board cannot have: exit status" 2 "$SUITE_STATUS"
    expect_lines "board.sh, a processor the board cannot have: the message" "$SUITE_ERR" \
        "board: not a processor of the board: cortex-a53 (it has: cortex-a15 cortex-a7 cortex-a72)"
}

suite_cases "lock status stand_in_command board_usage" "$@"
suite_finish
