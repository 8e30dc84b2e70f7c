#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/script_help.sh"; script_help_if_asked "$0" "$usage" "$@"
#
# --help for the suite's commands. A command's help is its usage string
# (the one its bad usage shows), then its header comment after the Usage
# lines: what it does, its options and its exit status, written once, at
# the top of the script. A command that is not to be run by hand (this
# file, tree_lock.sh, the board's /init) is not executable.

# script_help SCRIPT USAGE prints the help of SCRIPT on standard output and
# exits 0.
script_help() {
    printf '%s\n\n' "$2"
    # From the line after the #! line to the first that is no comment, the
    # marks taken off; the Usage lines (the first and those indented under
    # it) and the blank lines before the text left out.
    awk 'NR == 1 { next }
        !/^#/ { exit }
        { sub(/^# ?/, "") }
        /^Usage: / { in_usage = 1; next }
        in_usage && /^ / { next }
        { in_usage = 0 }
        !started && /^$/ { next }
        { started = 1; print }' "$1"
    exit 0
}

# script_help_if_asked SCRIPT USAGE ARG... prints the help when one of the
# arguments is --help, before anything else is done.
script_help_if_asked() {
    local script=$1 usage=$2 word
    shift 2
    for word in "$@"; do
        [[ $word != --help ]] || script_help "$script" "$usage"
    done
}

# script_takes_no_arguments SCRIPT USAGE ARG... is script_help_if_asked
# for a command that takes no arguments: any other argument ends it with
# the usage on standard error and status 2.
script_takes_no_arguments() {
    script_help_if_asked "$@"
    (($# == 2)) || { echo "$2" >&2; exit 2; }
}
