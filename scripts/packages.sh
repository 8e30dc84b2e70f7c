#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/packages.sh"; packages_missing STEP...
#
# Reads packages.txt beside this file, the one list of what the suite
# needs from Debian. packages_missing STEP... sets missing_packages to the
# packages that a step given needs (every step, with "all"; "all" leaves
# the ci ones out, which only the machine that makes CI's fresh one
# needs) and that are not here, each once, in the list's order, and
# missing_steps to the steps of the missing packages that need them, each
# once, as the list first names them (packages_needed_by says them).

packages_list="$(dirname "${BASH_SOURCE[0]}")/packages.txt"

# packages_needed_by writes the missing packages' steps as a reader says
# them: "the tests and the boards".
packages_needed_by() {
    local step text='' last=''
    declare -A words=([build]="the builds" [tests]="the tests" [boards]="the boards"
        [model-header]="the model's header" [witness]="the model's witness" [packaging]="the packages' checks"
        [docs]="the manual pages and the pages' checks" [ci]="CI's fresh machine")
    for step in "${missing_steps[@]}"; do
        [[ -z $last ]] || text+="${text:+, }$last"
        last=${words[$step]:-$step}
    done
    echo "${text:+$text and }$last"
}

# packages_install STEP... installs, as root, the missing_packages that
# packages_missing STEP... found, and looks again: missing_packages then
# holds what is still not here.
packages_install() {
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing_packages[@]}" >/dev/null
    packages_missing "$@"
}

# packages_rows writes the list's rows, "PACKAGE PROBE STEPS", without its
# comments.
packages_rows() {
    [[ -r $packages_list ]] || { echo "packages: no list of packages at $packages_list" >&2; return 1; }
    awk '!/^#/ && NF' "$packages_list"
}

# packages_present PROBE tells whether the command or file is here.
packages_present() {
    if [[ $1 == /* ]]; then
        [[ -e $1 ]]
    else
        command -v "$1" >/dev/null 2>&1
    fi
}

# packages_wanted STEPS STEP...: whether a row's steps hold one of the
# steps given.
packages_wanted() {
    local steps=",$1," step
    shift
    for step in "$@"; do
        if [[ $step == all ]]; then
            [[ $steps == ,ci, ]] || return 0
        elif [[ $steps == *",$step,"* ]]; then
            return 0
        fi
    done
    return 1
}

packages_missing() {
    local rows package probe steps step
    missing_packages=()
    missing_steps=()
    rows=$(packages_rows) || return 1
    while read -r package probe steps; do
        packages_wanted "$steps" "$@" || continue
        packages_present "$probe" && continue
        missing_packages+=("$package")
        for step in ${steps//,/ }; do
            [[ " ${missing_steps[*]} " == *" $step "* ]] || missing_steps+=("$step")
        done
    done <<<"$rows"
}
