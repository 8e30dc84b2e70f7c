#!/usr/bin/env bash
# Usage: source "$board_folder/board_write.sh"   (by board.sh, one of its parts)
#
# How it ends on a failure and how it writes every file, so that a full disk
# or a failed write ends the board with its status and leaves no file half
# written.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# What is removed at the end, whatever the end: the temporary folders, and
# the file being written when a failure cut it short.
temporary=()
partial=
trap 'rm -rf "${temporary[@]}" ${partial:+"$partial"}' EXIT

# board_interrupted SIGNAL NUMBER ends on a signal: it passes the signal to
# QEMU's process group when a board runs, waits for it (killing what is left
# after 10 s), says so and exits 128+NUMBER, as a shell's command killed so
# would; the EXIT trap then removes the work folder.
qemu_group=
board_interrupted() {
    trap '' TERM INT HUP
    local waited=0 state=
    if [[ -n $qemu_group ]]; then
        {
            kill -s "$1" -- "-$qemu_group" || true
            # timeout ends after QEMU does: until then it is neither gone
            # nor a zombie waiting for this script.
            while read -r state <"/proc/$qemu_group/stat" && state=${state##*) } &&
                [[ ${state%% *} != Z ]] && ((waited < 100)); do
                sleep 0.1
                waited=$((waited + 1))
            done
            ((waited < 100)) || kill -s KILL -- "-$qemu_group" || true
            wait "$qemu_group" || true
        } 2>/dev/null
        echo "board: ended by SIG$1, the board stopped" >&2
    else
        echo "board: ended by SIG$1" >&2
    fi
    exit $((128 + $2))
}
trap 'board_interrupted TERM 15' TERM
trap 'board_interrupted INT 2' INT
trap 'board_interrupted HUP 1' HUP

fail() {
    echo "board: $2" >&2
    exit "$1"
}

# usage_error MESSAGE ends with bad usage: the message, then the usage.
usage_error() {
    echo "board: $1" >&2
    echo "$usage" >&2
    exit 2
}

# write_failed STATUS WHERE WHAT MESSAGE ends after a command failed to
# write WHAT WHERE ("in the work folder DIR", "on standard output") with
# MESSAGE, its words in the C locale: status 3 when no space was left, else
# STATUS.
write_failed() {
    [[ $4 != *"No space left on device"* ]] || fail 3 "no space left $2 for $3"
    fail "$1" "cannot write $3 $2: ${4%%$'\n'*}"
}

# board_write OUTPUT WHERE WHAT COMMAND... runs a command that writes WHAT
# WHERE: with its standard output into the file OUTPUT, or, with OUTPUT
# empty, onto this script's own. A failure ends the board (write_failed,
# status 3). The command runs in the C locale, so that its message can be
# read.
board_write() {
    local output=$1 where=$2 what=$3 message
    local -x LC_ALL=C
    shift 3
    if [[ -n $output ]]; then
        message=$({ "$@" >"$output"; } 2>&1) && return 0
    else
        { message=$("$@" 2>&1 >&3 3>&-); } 3>&1 && return 0
    fi
    write_failed 3 "$where" "$what" "$message"
}

# temporary_folder WHERE WHAT makes a temporary folder (under $TMPDIR) for
# WHAT, removed at the end, and sets folder to it.
temporary_folder() {
    local -x LC_ALL=C
    folder=$(mktemp -d 2>&1) || write_failed 3 "$1" "$2" "$folder"
    temporary+=("$folder")
}
