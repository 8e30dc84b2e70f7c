#!/usr/bin/env bash
# Usage: kernel_refusal_test.sh [PROGRAM...]   (run by CTest, which sets
# SUITE_BIN, SUITE_STAND_IN, SUITE_EMULATOR and SUITE_LEADER_PROBE; with no
# program named, every counter program of the build)
#
# The counter programs against the real kernel, without the stand-in. Where
# the kernel cannot open the leader (qemu's user mode has no perf_event_open
# and answers ENOSYS; a host without hardware counters refuses the event,
# with ENOENT, or EACCES, EPERM and the like where access is restricted) each
# program stops at once: standard output holds what the program writes
# before it opens its group, standard error the counter library's two
# lines, and the exit status is 1. Where the kernel opens the counters a
# program would run its whole workload and show no refusal, so leader_probe
# first opens each leader alone: the programs whose leader it grants are
# skipped before any of them runs.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_before_open.sh"

: "${SUITE_LEADER_PROBE:?SUITE_LEADER_PROBE must name the leader_probe program}"

# The probe's name for each leader, by its config as the refusal prints it:
# grid_generic leads with the kernel's generic instructions event, the
# others with the Cortex-A72's instructions retired.
declare -A probe_kind=([1]=generic [8]=native)

# expect_refusal LEADER checks the probe's standard error: the counter
# library's two lines, the first with the kernel's answer.
expect_refusal() {
    local label="leader_probe ${probe_kind[$1]}" line1
    local -a lines
    mapfile -t lines <"$SUITE_ERR"
    expect_eq "$label: lines of standard error" 2 "${#lines[@]}"
    expect_eq "$label: standard error, line 2" "Error opening leader $1" "${lines[1]-}"
    line1=${lines[0]-}
    if [[ -n $SUITE_EMULATOR ]]; then
        expect_eq "$label: standard error, line 1" "peAddLeader: Function not implemented" "$line1"
        return
    fi
    case $line1 in
    "peAddLeader: No such file or directory" | "peAddLeader: Permission denied" | \
        "peAddLeader: Operation not permitted" | "peAddLeader: Operation not supported" | \
        "peAddLeader: No such device")
        suite_pass "$label: standard error, line 1" ;;
    *)
        suite_fail "$label: standard error, line 1"
        echo "  expected peAddLeader: and the kernel's refusal, got: $line1" ;;
    esac
}

# Each leader once: its refusal's lines joined by '|' (suite_table's error
# fields), or nothing where the kernel grants it.
declare -A refusal=()
for leader in "${!probe_kind[@]}"; do
    LC_ALL=C suite_run_kernel "$SUITE_LEADER_PROBE" "${probe_kind[$leader]}"
    case $SUITE_STATUS in
    0) ;;
    1)
        expect_refusal "$leader"
        refusal[$leader]=$(paste -sd '|' "$SUITE_ERR") ;;
    *)
        suite_fail "leader_probe ${probe_kind[$leader]}: exit status $SUITE_STATUS"
        sed 's/^/  | /' "$SUITE_ERR" ;;
    esac
done

# Each program whose leader was refused must stop with the probe's very
# refusal, after what it writes before opening its group.
mapfile -t programs < <(counter_programs)
chosen=("$@")
((${#chosen[@]} > 0)) || chosen=("${programs[@]}")
for program in "${chosen[@]}"; do
    if [[ " ${programs[*]} " != *" $program "* ]]; then
        suite_fail "$program: not a counter program of this build (${programs[*]})"
        continue
    fi
    before_open_entry "$program" || continue
    if [[ -n ${refusal[$leader]-} ]]; then
        suite_table "$program" "C|kernel||1|$before|${refusal[$leader]}"
    else
        suite_skip "$program" "this machine's kernel opened its leader (leader_probe ${probe_kind[$leader]}), so there is no refusal to show"
    fi
done

suite_finish
