#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/e2e_before_open.sh"   (after e2e_lib.sh)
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

# program | the leader's config as the refusal prints it (hex) | what the
# program writes before opening its group
before_open_programs=(
    "grid_generic|1|before_none"
    "grid_memory|8|before_none"
    "grid_instr|8|before_grid_instr"
    "flip_branch|8|before_flip_branch"
    "link_hop|8|before_link_hop"
    "stride_scan|8|before_stride_scan"
)
