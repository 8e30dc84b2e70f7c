#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/e2e_before_open.sh"   (after e2e_lib.sh)
#
# The counter programs and what each writes before it opens its group, for
# the tests in which the kernel refuses the group's leader.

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

# program -> the leader's config as the refusal prints it (hex) | what the
# program writes before opening its group
declare -A before_open=(
    [grid_generic]="1|before_none"
    [grid_memory]="8|before_none"
    [grid_instr]="8|before_grid_instr"
    [flip_branch]="8|before_flip_branch"
    [link_hop]="8|before_link_hop"
    [stride_scan]="8|before_stride_scan"
)

# counter_programs prints the build's counter programs, in the suite's
# order: those that link the counter library, as the build lists them.
counter_programs() {
    local name libraries
    while read -r name _ libraries; do
        [[ " $libraries " != *" pe_assist "* ]] || echo "$name"
    done <"${SUITE_BIN%/programs}/suite_programs.txt"
}

# before_open_entry PROGRAM sets leader and before for a counter program;
# a program without an entry fails the check and returns 1.
before_open_entry() {
    if [[ -z ${before_open[$1]-} ]]; then
        suite_fail "$1: what it writes before opening its group is not in e2e_before_open.sh"
        return 1
    fi
    # leader and before are the caller's: it reads them after the call.
    # shellcheck disable=SC2034
    IFS='|' read -r leader before <<<"${before_open[$1]}"
}
