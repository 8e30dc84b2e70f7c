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

# What each program writes before opening its group, in the POSIX locale
# (stride_scan takes the environment's locale for its parameter lines).
before_none() {
    :
}
before_grid_instr() {
    native_banner "Matrix Mult: Instruction events"
}
before_flip_branch() {
    flip_branch_banner
}
before_link_hop() {
    cat <<'EOF'
Number of list elements: 32
Number of iterations:    8388608
Size of CacheLine:  64
Storage array size: 2KB
EOF
}
before_stride_scan() {
    cat <<'EOF'
Number of array elements: 1073741824
Stride:                   128
Number of steps:          8388608
Number of iterations:     128
EOF
}

# program | the leader's config as the refusal prints it (hex) | what the
# program writes before opening its group
programs=(
    "grid_generic|1|before_none"
    "grid_memory|8|before_none"
    "grid_instr|8|before_grid_instr"
    "flip_branch|8|before_flip_branch"
    "link_hop|8|before_link_hop"
    "stride_scan|8|before_stride_scan"
)

for entry in "${programs[@]}"; do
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
