#!/usr/bin/env bash
# Usage: source "$board_folder/board_results.sh"   (by board.sh, one of its parts)
#
# The results, each decoded from the board's console, checked against its
# byte count and MD5 sum and kept whole or not at all (in the --out folder,
# or shown on this command's output), and the exit status they make.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# make_results_folder makes the --out folder now, so that one that cannot
# be made is told as bad usage before anything else (but for no space left
# for it, which fails the board, as a full --out folder does later).
make_results_folder() {
    local -x LC_ALL=C
    local message
    [[ -n $out && ! -d $out ]] || return 0
    message=$(mkdir -p -- "$out" 2>&1) && return 0
    [[ $message != *"No space left on device"* ]] || fail 3 "no space left for the results folder $out"
    fail 2 "cannot make the results folder $out: ${message##*: }"
}

# results_folder sets results, where the results are taken: with --out
# the log and the kernel's name go into the results folder first, whole
# or not at all; without, the results are taken in the work folder.
results_folder() {
    if [[ -n $out ]]; then
        results=$out
        in_results="in the --out folder $out"
        partial=$out/console.log.partial
        board_write "$partial" "$in_results" "the console's log" cat "$work/console.log"
        mv "$partial" "$out/console.log"
        partial=$out/kernel.txt.partial
        board_write "$partial" "$in_results" "the name of its kernel" printf '%s\n' "$booted_kernel"
        mv "$partial" "$out/kernel.txt"
        if [[ -e $work/plugin.log ]]; then
            partial=$out/plugin.log.partial
            board_write "$partial" "$in_results" "the plugins' log" cat "$work/plugin.log"
            mv "$partial" "$out/plugin.log"
        fi
        partial=
    else
        results=$work/results
        in_results=$in_work
        board_write "" "$in_work" "the board's results" mkdir "$results"
    fi
}

# board_failed CODE MESSAGE ends with the board's failure, keeping the
# console log where the message says: in the --out folder, or else in a
# file of its own under $TMPDIR.
board_failed() {
    local log=$results/console.log
    if [[ -z $out ]]; then
        log=$(mktemp "${TMPDIR:-/tmp}/board-console.XXXXXX" 2>/dev/null) &&
            cp "$work/console.log" "$log" 2>/dev/null ||
            log="not kept, no space left for it under ${TMPDIR:-/tmp}"
    fi
    fail "$1" "$2 (console: $log)"
}

# boot_ended ends with the board's failure when the boot outlasted the
# time-out or the board did not hand back every result.
boot_ended() {
    # QEMU's own last words when it failed (a plugin it could not load, the
    # model's refusal), which would be in the console log alone.
    local said
    said=$(grep -v '^[[:space:]]*$' "$work/qemu.out" | tail -n 1) || true
    if ((status != 0 && status != 124 && status != 137)) && [[ -n $said ]]; then
        echo "board: QEMU ended with status $status: $said" >&2
    fi
    if ((status == 124 || status == 137)); then
        board_failed 4 "the board did not finish within $timeout_seconds s"
    fi
    if [[ ! -e $work/blocks/done ]]; then
        # A console cut short by a full work folder ends the same way: say so.
        [[ $(stat -f -c %a "$work") != 0 ]] || fail 3 "no space left $in_work for the board's console"
        board_failed 3 "the board ended before handing back every result (qemu exit status $status)"
    fi
}

# split_model splits the plugin's record into the jobs' parts, at the line
# each job's processes begin with, into the blocks folder: each part its
# settings line and then the job's windows.
split_model() {
    awk -v dir="$work/blocks" '
        /^settings / { settings = $0; next }
        /^job [0-9]+$/ { file = dir "/" $2 ".model"; if (!(file in begun)) { begun[file] = 1; print settings > file }; next }
        file != "" { print >> file }' "$work/model"
}

# take_results N [HEADING] decodes the standard output, standard error and status of
# program N into the results folder, and for a job with --watch its
# record, checking each against its byte count and MD5 sum, and sets
# program_status. Each part is decoded under a temporary name and renamed
# only when whole and checked. Without --out it shows them on this
# command's own output and error instead, under HEADING if one is given,
# the record after the standard error under a line of its own.
take_results() {
    local i=$1 heading=${2-} name=${names[$1]} part sum bytes md5 b64 kept
    local -a parts=(stdout stderr status)
    ((watch == 0 || i == 0)) || parts+=(watch)
    for part in "${parts[@]}"; do
        sum=$work/blocks/$i.$part.sum
        [[ -e $sum ]] || board_failed 3 "no $part came back for $name"
        read -r bytes md5 <"$sum"
        # An empty part sends no line.
        b64=$work/blocks/$i.$part.b64
        [[ -e $b64 ]] || b64=/dev/null
        kept=$results/$i.$name.$part
        partial=$kept.partial
        board_write "$partial" "$in_results" "the $part of $name" base64 -d "$b64"
        if [[ $(wc -c <"$partial") -ne $bytes || $(md5sum <"$partial") != "$md5  -" ]]; then
            rm -f "$partial"
            board_failed 3 "the $part of $name came back damaged"
        fi
        mv "$partial" "$kept"
        partial=
    done
    # The model's part came from the plugin's record, on this side.
    if ((model == 1 && i > 0)); then
        kept=$results/$i.$name.model
        partial=$kept.partial
        if [[ -e $work/blocks/$i.model ]]; then
            board_write "$partial" "$in_results" "the model record of $name" cat "$work/blocks/$i.model"
        else
            board_write "$partial" "$in_results" "the model record of $name" true
        fi
        mv "$partial" "$kept"
        partial=
    fi
    program_status=$(<"$results/$i.$name.status")
    if [[ -z $out ]]; then
        [[ -z $heading ]] || board_write "" "on standard output" "the stdout of $name" echo "$heading"
        board_write "" "on standard output" "the stdout of $name" cat "$results/$i.$name.stdout"
        board_write "" "on standard error" "the stderr of $name" cat "$results/$i.$name.stderr" >&2
        if [[ -e $results/$i.$name.watch ]]; then
            board_write "" "on standard error" "the watch record of $name" \
                echo "== $name (watch record) ==" >&2
            board_write "" "on standard error" "the watch record of $name" cat "$results/$i.$name.watch" >&2
        fi
        if [[ -e $results/$i.$name.model ]]; then
            board_write "" "on standard error" "the model record of $name" \
                echo "== $name (model record) ==" >&2
            board_write "" "on standard error" "the model record of $name" cat "$results/$i.$name.model" >&2
        fi
        rm -f "$results/$i.$name".*
    fi
}

# board_results takes every result, the program beside the jobs first, and
# exits: 0 when every job exited 0, 1 when one did not, 3 when the board
# failed.
board_results() {
    if ((model == 1)); then
        [[ -e $work/model ]] || board_failed 3 "the model's plugin wrote no record"
        board_write "" "$in_work" "the board's results" split_model
    fi

    # The program beside the jobs comes first. The board ran the jobs only when
    # it was ready; that it ended by itself while they ran is told after them.
    beside_name=${names[0]}
    beside_fate=
    if [[ -n $beside_name ]]; then
        [[ ! -e $work/blocks/beside ]] || beside_fate=$(tr '\n' ' ' <"$work/blocks/beside")
        take_results 0 "== $beside_name (beside) =="
        beside_status=$program_status
        case $beside_fate in
        "ready "*) ;;
        "ended "*) board_failed 3 "the beside program $beside_name ended before it wrote its first line (status $beside_status)" ;;
        "silent "*) board_failed 3 "the beside program $beside_name wrote no line within $beside_bound s" ;;
        *) board_failed 3 "the board told nothing of the beside program $beside_name" ;;
        esac
    fi

    overall=0
    for ((i = 1; i <= n; i++)); do
        heading=
        [[ $n == 1 && -z $beside_name ]] || heading="== ${names[i]} =="
        take_results "$i" "$heading"
        ((program_status == 0)) || overall=1
    done
    if [[ -n $beside_name && $beside_fate != "ready stopped " ]]; then
        board_failed 3 "the beside program $beside_name ended by itself while the jobs ran (status $beside_status)"
    fi
    # Without --out the extra plugins' log comes last, on standard error.
    if [[ -z $out && -e $work/plugin.log ]]; then
        board_write "" "on standard error" "the plugins' log" echo "== plugin log ==" >&2
        board_write "" "on standard error" "the plugins' log" cat "$work/plugin.log" >&2
    fi
    exit $overall
}
