#!/usr/bin/env bash
# Usage: kernel_refusal_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN and SUITE_EMULATOR)
#
# The counter programs against the real kernel, without the stand-in. Where
# the kernel cannot open the leader (qemu's user mode has no perf_event_open
# and answers ENOSYS; a host without hardware counters refuses the event,
# with ENOENT, or EACCES, EPERM and the like where access is restricted) each
# program stops at once: standard output holds what the program writes
# before it opens its group, standard error the counter library's two
# lines, and the exit status is 1. A machine whose kernel opens the counters
# has no refusal to show, and the case is skipped.
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/e2e_before_open.sh"

for entry in "${before_open_programs[@]}"; do
    IFS='|' read -r program leader before <<<"$entry"
    LC_ALL=C suite_run_kernel "$program"
    if [[ $SUITE_STATUS == 0 ]]; then
        suite_skip "$program" "this machine's kernel opened the counters, so there is no refusal to show"
        continue
    fi
    expect_eq "$program: exit status" 1 "$SUITE_STATUS"
    expect_file_eq "$program: standard output" "$SUITE_OUT" < <("$before")
    mapfile -t error_lines <"$SUITE_ERR"
    expect_eq "$program: lines of standard error" 2 "${#error_lines[@]}"
    expect_eq "$program: standard error, line 2" "Error opening leader $leader" "${error_lines[1]-}"
    if [[ -n $SUITE_EMULATOR ]]; then
        expect_eq "$program: standard error, line 1" "peAddLeader: Function not implemented" "${error_lines[0]-}"
    else
        case ${error_lines[0]-} in
        "peAddLeader: No such file or directory" | "peAddLeader: Permission denied" | \
            "peAddLeader: Operation not permitted" | "peAddLeader: Operation not supported" | \
            "peAddLeader: No such device")
            suite_pass "$program: standard error, line 1" ;;
        *)
            suite_fail "$program: standard error, line 1"
            echo "  expected peAddLeader: and the kernel's refusal, got: ${error_lines[0]-}" ;;
        esac
    fi
done

suite_finish
