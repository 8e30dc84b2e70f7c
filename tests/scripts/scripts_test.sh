#!/usr/bin/env bash
# Usage: scripts_test.sh [lock|status|stand_in_command|help]...
#        (run by CTest in the host build; with no case named, all cases run)
#
# The suite's own scripts, each in a scratch copy of the source tree: runs
# in one tree take turns, a build that fails is told apart from programs
# that fail, and the stand-in commands that scripts/run.sh prints work when
# pasted, from a tree whose path has spaces. And every command's --help.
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
# them as the runner tells them and names, one line each, the command that
# runs each under the stand-in; pasted as it stands, the line of link_hop
# runs it under the stand-in. The results folder on the last line, in a
# tree whose path has spaces, is one word when pasted.
case_stand_in_command() {
    local tree="$SUITE_TMP/a tree with spaces" line command names=
    local -a commands words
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
    line=$(tail -n 1 "$SUITE_OUT")
    eval "words=(${line#Results: })"
    expect_eq "the last line: the results folder pasted is one word" 1 "${#words[@]}"
    if [[ ${words[0]} == /* && -f ${words[0]}/results.json ]]; then
        suite_pass "the last line: names the results folder by its absolute path"
    else
        suite_fail "the last line: names the results folder by its absolute path: $line"
    fi
    # The commands, as the shell reads them when pasted: two settings and
    # a program of the build, one line for each program that did not
    # complete, in the suite's order.
    mapfile -t commands < <(sed -n '/^or each under the stand-in:$/,$s/^  LD_LIBRARY_PATH=/&/p' "$SUITE_OUT")
    for command in "${commands[@]}"; do
        eval "words=($command)"
        if [[ ${#words[@]} == 3 && -x ${words[2]} && ${words[2]} == "$tree/build/host/programs/"* ]]; then
            names+=" ${words[2]##*/}"
        else
            suite_fail "a stand-in command names one program of the build: $command"
        fi
    done
    expect_eq "a stand-in command for each program that did not complete" \
        "$(awk '$1 != "busy_sum" { printf " %s", $1 }' "$tree/build/host/suite_programs.txt")" "$names"
    command=$(printf '%s\n' "${commands[@]}" | grep '/link_hop$' || true)
    suite_capture bash -c "$command"
    expect_eq "link_hop's stand-in command pasted: exit status" 0 "$SUITE_STATUS"
    expect_eq "link_hop's stand-in command pasted: its first line" "Number of list elements: 32" \
        "$(head -n 1 "$SUITE_OUT")"
}

# Every command a user runs, asked for --help, prints its help on standard
# output, its first line "usage: ", and nothing on standard error, with
# status 0; given an option it does not have, it prints nothing on standard
# output, ends standard error with the same usage and exits 2. Neither does
# anything else: no command the scripts set up, build, lock or boot with is
# started (each is a spy on PATH that notes its call), and the scratch tree
# they run in, with no build yet, gains no file. The scripts are every
# executable file of scripts/, board/ and .ci/, so a new one without --help
# fails here; a file there that is not executable must be one that a script
# reads (sourced, the board's /init or its list of processors).
case_help() {
    local tree=$SUITE_TMP/help_tree spies=$SUITE_TMP/spies started=$SUITE_TMP/started
    local tools=${SUITE_BIN%/*}/tools file name spy row label usage=$SUITE_TMP/usage
    local -a rows=() argv
    scratch_tree "$tree"
    for file in "$tree"/scripts/* "$tree"/board/* "$tree"/.ci/*; do
        name=${file#"$tree/"}
        if [[ -x $file ]]; then
            rows+=("$name|$file")
        elif ! grep -qF "/${file##*/}\"" "$tree"/scripts/* "$tree"/board/*; then
            suite_fail "$name is neither a command (executable) nor read by a script"
        fi
    done
    rows+=("suite_runner|$tools/suite_runner" "suite_runner run|$tools/suite_runner run"
        "suite_runner sweep|$tools/suite_runner sweep" "suite_runner compare|$tools/suite_runner compare"
        "counter_check|$tools/counter_check")
    mkdir -p "$spies"
    : >"$started"
    for spy in apt-get cmake ctest make flock git shellcheck clang-format qemu-arm qemu-system-arm \
        qemu-system-aarch64 gnuplot; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$spy" "$started" >"$spies/$spy"
        chmod +x "$spies/$spy"
    done
    (cd "$tree" && find . | sort) >"$SUITE_TMP/files.before"
    cd "$tree"
    for row in "${rows[@]}"; do
        IFS='|' read -r label file <<<"$row"
        read -ra argv <<<"$file"
        suite_capture env -u SUITE_TREE_LOCK PATH="$spies:$PATH" timeout 10 "${argv[@]}" --help
        expect_eq "$label --help: exit status" 0 "$SUITE_STATUS"
        expect_eq "$label --help: its first line starts with the usage" "usage: " "$(head -c 7 "$SUITE_OUT")"
        expect_empty "$label --help: standard error" "$SUITE_ERR"
        sed '/^$/,$d' "$SUITE_OUT" >"$usage"
        suite_capture env -u SUITE_TREE_LOCK PATH="$spies:$PATH" timeout 10 "${argv[@]}" --no-such-option
        expect_eq "$label --no-such-option: exit status" 2 "$SUITE_STATUS"
        expect_empty "$label --no-such-option: standard output" "$SUITE_OUT"
        tail -n "$(wc -l <"$usage")" "$SUITE_ERR" >"$SUITE_ERR.tail"
        expect_file_eq "$label --no-such-option: standard error ends with the usage" "$SUITE_ERR.tail" <"$usage"
    done
    cd - >/dev/null
    expect_empty "--help and bad usage: the commands started" "$started"
    (cd "$tree" && find . | sort) >"$SUITE_TMP/files.after"
    expect_file_eq "--help and bad usage: the scratch tree's files" "$SUITE_TMP/files.after" \
        <"$SUITE_TMP/files.before"
}

suite_cases "lock status stand_in_command help" "$@"
suite_finish
