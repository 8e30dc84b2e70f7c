#!/usr/bin/env bash
# Usage: board_main_job_test.sh   (run by CTest in the Arm build, which sets
# SUITE_TOP, the source tree, SUITE_BUILDS, the folder of this build and
# the host build beside it, MAIN_JOB, the folder to write, and BOARD)
#
# The suite's main job, scripts/run.sh, once per test run: on the builds
# just tested (--builds), every program on the emulated boards, its
# results folder under MAIN_JOB/results (--out), and what it printed kept
# beside it: MAIN_JOB/command (its command line, a word a line), stdout,
# stderr, status and folder (the results folder it named on its last
# line). The tests of the whole programs on the boards and the README's
# sample of the main job read these instead of booting the programs again.
# Where the main job would not run on the boards (this machine has
# counters) or cannot (no board can be prepared), it skips, and
# MAIN_JOB/skipped says why, for its readers to skip too.
source "$(dirname "$0")/../support/e2e_lib.sh"
: "${SUITE_TOP:?SUITE_TOP must name the source tree}"
: "${SUITE_BUILDS:?SUITE_BUILDS must name the folder of the two builds}"
: "${MAIN_JOB:?MAIN_JOB must name the main job folder}"
: "${BOARD:?BOARD must name board/board.sh}"

rm -rf "$MAIN_JOB"
mkdir -p "$MAIN_JOB"

# skip_job REASON ends the fixture as skipped, telling its readers why.
skip_job() {
    echo "$1" >"$MAIN_JOB/skipped"
    suite_skip "the main job" "$1"
    suite_finish
}
source "$SUITE_TOP/scripts/pmu_devices.sh"
if has_counters; then
    skip_job "this machine has counters ($PMU_DEVICE), so its main job counts here, not on the boards"
fi
prepared=0
bash "$BOARD" --prepare >"$MAIN_JOB/prepare" 2>&1 || prepared=$?
if ((prepared == 5)); then
    skip_job "this machine cannot prepare the emulated board (board/board.sh --prepare says why)"
fi

command=(scripts/run.sh --builds "$SUITE_BUILDS" --out "$MAIN_JOB/results")
printf '%s\n' "${command[@]}" >"$MAIN_JOB/command"
status=0
(cd "$SUITE_TOP" && bash "${command[@]}") >"$MAIN_JOB/stdout" 2>"$MAIN_JOB/stderr" || status=$?
echo "$status" >"$MAIN_JOB/status"
# The one folder under results/, the run's, which its last line must name
# as run.sh quotes it.
folder=$(find "$MAIN_JOB/results" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
echo "$folder" >"$MAIN_JOB/folder"

# Whether each program completed is its readers' to check; here, that the
# job ran to its end: every program run, its folder named.
if ((status <= 1)) && [[ -n $folder && -f $folder/results.json ]] &&
    [[ $(tail -n 1 "$MAIN_JOB/stdout") == "Results: $(printf %q "$folder")" ]]; then
    suite_pass "the main job ran (exit status $status): $folder"
else
    suite_fail "the main job ran: exit status $status, results folder \"$folder\""
    tail -n 20 "$MAIN_JOB/stderr" | sed 's/^/  stderr: /'
fi
suite_finish
