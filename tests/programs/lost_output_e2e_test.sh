#!/usr/bin/env bash
# Usage: lost_output_e2e_test.sh [short|busy_sum|refusals]...   (run by
# CTest, which sets SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and LOCPATH;
# with no case named, all cases run)
#
# End-to-end test of what the programs do when their standard output
# cannot be written: a report that is lost must not pass for a success.
# Each program runs under the stand-in with its standard output on
# /dev/full (every write fails with ENOSPC) or closed (EBADF), and must end
# with exit status 1 and one line on standard error that names it and the
# system's reason. Runs that end for another reason keep their own status
# and message.
#
# The reports are a few hundred bytes, less than the stream's buffer, so in
# every program the failure shows at the final flush; the module's own test
# (output_check_test) covers a failure at an earlier flush. link_hop and
# stride_scan have short runs (stride_scan 0 walks nothing, link_hop 1
# chases a one-record list) and run both ways. The matrix programs,
# flip_branch and busy_sum reach the end of main only through a complete
# run, seconds natively and up to a minute under the emulator, so each of
# them loses its report in the arguments case of its own script, a
# complete run whose output is cut one byte short (EFBIG), which shows that
# run's output too; busy_sum's closed output, where no counter can take
# descriptor 1, is a case of its own here.
source "$(dirname "$0")/../support/e2e_lib.sh"

unset PERF_STAND_IN_COUNTS PERF_STAND_IN_REFUSE PERF_STAND_IN_FAIL PERF_STAND_IN_LOG

# Each run's standard output goes to /dev/full or is closed, as
# SUITE_LOST_STDOUT tells e2e_lib.sh's suite_capture; under the emulator the
# redirection applies to the emulated program the same way.

# The system's reason for each way of losing the output. With standard
# output closed, the stand-in's first counter may take descriptor 1 (it
# opens /dev/null read-only for each counter), and a write there fails with
# EBADF too.
declare -A reason=([full]="No space left on device" [closed]="Bad file descriptor")

# lost_run STDOUT PROGRAM [ARGS...]: the report is lost, so exit status 1
# and exactly the one line that says so.
lost_run() {
    local label="$2${3+ $3}, standard output ${1}"
    SUITE_LOST_STDOUT=$1 suite_run "${@:2}"
    expect_eq "$label: exit status" 1 "$SUITE_STATUS"
    expect_lines "$label: standard error" "$SUITE_ERR" \
        "$2: cannot write its standard output: ${reason[$1]}"
}

# standard output | program | arguments
short_runs=(
    "full|link_hop|1"
    "closed|link_hop|1"
    "full|stride_scan|0"
    "closed|stride_scan|0"
)

case_short() {
    local entry stdout program arguments
    local -a words
    for entry in "${short_runs[@]}"; do
        IFS='|' read -r stdout program arguments <<<"$entry"
        read -ra words <<<"$arguments"
        lost_run "$stdout" "$program" "${words[@]}"
    done
}

# Runs that end before the end of main, with standard output on /dev/full:
# program | arguments | stand-in refusal | exit status | standard error.
# Refused counts are rejected before anything is written; a refused leader
# ends the run inside the counter library after the header or banner,
# which is lost with it, and the library's two lines stay the only ones.
refusal_runs=(
    "link_hop|abc||2|link_hop: the number of list elements must be between 1 and 33554431"
    "stride_scan|8388609||2|stride_scan: the number of steps must be at most 8388608"
    "link_hop|12|#1=EACCES|1|peAddLeader: Permission denied|Error opening leader 8"
    "grid_instr||4:8=ENOENT|1|peAddLeader: No such file or directory|Error opening leader 8"
)

case_refusals() {
    local entry program arguments refuse status label
    local -a fields words
    for entry in "${refusal_runs[@]}"; do
        IFS='|' read -ra fields <<<"$entry"
        program=${fields[0]} arguments=${fields[1]} refuse=${fields[2]} status=${fields[3]}
        label="$program${arguments:+ $arguments}${refuse:+, refused $refuse}, standard output full"
        read -ra words <<<"$arguments"
        SUITE_LOST_STDOUT=full PERF_STAND_IN_REFUSE=$refuse suite_run "$program" "${words[@]}"
        expect_eq "$label: exit status" "$status" "$SUITE_STATUS"
        expect_lines "$label: standard error" "$SUITE_ERR" "${fields[@]:4}"
    done
}

# busy_sum's only run is its whole sum: its output closed, so that with no
# counter open descriptor 1 stays closed.
case_busy_sum() { lost_run closed busy_sum; }

suite_cases "short busy_sum refusals" "$@"
suite_finish
