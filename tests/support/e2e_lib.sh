#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/e2e_lib.sh"   (from an end-to-end test script)
#
# Helpers for the end-to-end tests of the built programs. CTest sets:
#   SUITE_BIN       the build's programs folder
#   SUITE_STAND_IN  the stand-in library for the kernel's counters
#   SUITE_EMULATOR  the emulator command for the Arm build, empty on the host
# A script runs programs with suite_run or suite_run_kernel, checks what they
# did with the expect_* functions (or runs a table of cases with
# suite_table), and ends with suite_finish.
set -euo pipefail

: "${SUITE_BIN:?SUITE_BIN must name the programs folder}"
: "${SUITE_STAND_IN:?SUITE_STAND_IN must name the stand-in library}"
SUITE_EMULATOR=${SUITE_EMULATOR:-}

# A scratch folder for the script's own files, removed at exit.
SUITE_TMP=$(mktemp -d)
trap 'rm -rf "$SUITE_TMP"' EXIT

suite_passed=0
suite_failed=0
suite_skips=()

# What the last run left: its exit status, and files with its standard
# output and error (files, because command substitution drops trailing
# newlines and the tests compare output byte for byte).
SUITE_STATUS=0
SUITE_OUT=$SUITE_TMP/stdout
SUITE_ERR=$SUITE_TMP/stderr

# suite_capture COMMAND... runs a command and records its status and output.
# With SUITE_LOST_STDOUT set to "full" or "closed", for the tests of a
# report that cannot be written, the command's standard output goes to
# /dev/full or is closed instead, and SUITE_OUT is left empty. With
# "cut:BYTES" it goes to SUITE_OUT as usual, but the command may write no
# file beyond BYTES (the file-size limit, with SIGXFSZ ignored so that the
# write fails with EFBIG instead of ending it): SUITE_OUT holds the first
# BYTES of its output, and the rest is lost.
suite_capture() {
    SUITE_STATUS=0
    case ${SUITE_LOST_STDOUT-} in
    "") "$@" >"$SUITE_OUT" 2>"$SUITE_ERR" || SUITE_STATUS=$? ;;
    full) : >"$SUITE_OUT"; "$@" >/dev/full 2>"$SUITE_ERR" || SUITE_STATUS=$? ;;
    closed) : >"$SUITE_OUT"; "$@" >&- 2>"$SUITE_ERR" || SUITE_STATUS=$? ;;
    cut:[0-9]*)
        # Standard error goes through a pipe, which the limit does not bound.
        {
            (trap '' XFSZ; exec prlimit --fsize="${SUITE_LOST_STDOUT#cut:}" "$@") 2>&1 >"$SUITE_OUT" |
                cat >"$SUITE_ERR"
            SUITE_STATUS=${PIPESTATUS[0]}
        } || true
        ;;
    *)
        echo "SUITE_LOST_STDOUT must be full, closed or cut:BYTES, not '$SUITE_LOST_STDOUT'" >&2
        exit 2
        ;;
    esac
}

# suite_launch PRELOAD NAME [ARGS...] runs a program of the build (or, when
# NAME holds a '/', that file), through the emulator for the Arm build, with
# PRELOAD (if not empty) preloaded.
# Under the emulator the guest gets the preload through -E: the host's
# LD_PRELOAD would load an Arm library into the emulator itself. Other
# variables reach the guest unchanged.
suite_launch() {
    local preload=$1 program=$2
    shift 2
    [[ $program == */* ]] || program=$SUITE_BIN/$program
    local -a launcher=()
    if [[ -n $SUITE_EMULATOR ]]; then
        read -ra launcher <<<"$SUITE_EMULATOR"
        [[ -z $preload ]] || launcher+=(-E "LD_PRELOAD=$preload")
    elif [[ -n $preload ]]; then
        launcher=(env "LD_PRELOAD=$preload")
    fi
    suite_capture "${launcher[@]}" "$program" "$@"
}

# suite_run NAME [ARGS...] runs a program with the stand-in in place of the
# kernel's counters.
suite_run() {
    suite_launch "$SUITE_STAND_IN" "$@"
}

# suite_run_kernel NAME [ARGS...] runs a program against the real kernel:
# the machine's counters on the host, the emulator's answers for Arm.
suite_run_kernel() {
    suite_launch "" "$@"
}

suite_pass() {
    suite_passed=$((suite_passed + 1))
    echo "ok: $1"
}

suite_fail() {
    suite_failed=$((suite_failed + 1))
    echo "FAIL: $1"
}

# suite_skip LABEL REASON records a case that cannot run here, and why.
suite_skip() {
    suite_skips+=("$1: $2")
    echo "skipped: $1: $2"
}

# mask_clock FILE rewrites the clock lines of FILE in place: the seconds
# become "#" and "###", while the decimal separators stay, since they show
# whether the program had taken the environment's locale by then.
mask_clock() {
    sed -E -i 's/^Clock\(\) time: +[0-9]+([.,])[0-9]{3} sec \(0([.,])000001 resolution\)$/Clock() time: #\1### sec (0\2000001 resolution)/' "$1"
}

# expect_eq LABEL EXPECTED ACTUAL compares two strings.
expect_eq() {
    if [[ $2 == "$3" ]]; then
        suite_pass "$1"
    else
        suite_fail "$1"
        echo "  expected: $2"
        echo "  actual:   $3"
    fi
}

# expect_file_eq LABEL FILE compares a file byte for byte with the text on
# standard input (a heredoc, say) and shows a diff when they differ.
expect_file_eq() {
    local expected=$SUITE_TMP/expect_file_eq.text
    cat >"$expected"
    if cmp -s "$expected" "$2"; then
        suite_pass "$1"
    else
        suite_fail "$1"
        diff -u --label expected --label actual "$expected" "$2" | sed 's/^/  /' || true
    fi
}

# expect_lines LABEL FILE LINE... compares a file with the given lines, each
# ended by a newline.
expect_lines() {
    expect_file_eq "$1" "$2" < <(printf '%s\n' "${@:3}")
}

# expect_empty LABEL FILE checks that a file is empty and shows it if not.
expect_empty() {
    if [[ ! -s $2 ]]; then
        suite_pass "$1"
    else
        suite_fail "$1"
        echo "  expected nothing, got:"
        sed 's/^/  | /' "$2"
    fi
}

# suite_cases "NAME..." [CHOSEN...] runs the script's functions case_NAME:
# those chosen (the script's arguments), or all of them when none is. An
# unknown name ends the script with status 2.
suite_cases() {
    local all=$1 name
    shift
    local -a chosen=("$@")
    ((${#chosen[@]} > 0)) || read -ra chosen <<<"$all"
    for name in "${chosen[@]}"; do
        if [[ " $all " != *" $name "* ]]; then
            echo "unknown case: $name (cases: $all)" >&2
            exit 2
        fi
        "case_$name"
    done
}

# suite_table PROGRAM ROW... runs PROGRAM once for each row of a table of
# cases and checks its exit status, its standard output (clock lines masked)
# and its standard error. A row is "locale|counters|arguments|status|output|error...":
#   locale     LC_ALL for the run (empty: the POSIX locale the tests start in)
#   counters   what answers the program's opens: empty for the stand-in with
#              the script's counts, a PERF_STAND_IN_REFUSE setting for the
#              stand-in refusing those opens, "kernel" for the real kernel
#   arguments  the program's arguments as shell words ('' is an empty one)
#   status     the exit status expected
#   output     a command that writes the standard output expected, run with
#              eval (so it may hold quotes and ';', but no '|'); empty:
#              nothing
#   error...   the lines of standard error expected, one field each; none:
#              nothing
suite_table() {
    local program=$1 row
    shift
    (($# > 0)) || suite_fail "$program: a table of cases without rows"
    for row in "$@"; do
        table_run "$program" "$row"
        mask_clock "$SUITE_OUT"
        expect_eq "$row_label: exit status" "$row_status" "$SUITE_STATUS"
        if [[ -n $row_output ]]; then
            expect_file_eq "$row_label: standard output" "$SUITE_OUT" < <(eval "$row_output")
        else
            expect_empty "$row_label: standard output" "$SUITE_OUT"
        fi
        if ((${#row_errors[@]} > 0)); then
            expect_lines "$row_label: standard error" "$SUITE_ERR" "${row_errors[@]}"
        else
            expect_empty "$row_label: standard error" "$SUITE_ERR"
        fi
    done
}

# suite_table_cut PROGRAM ROW... runs each row of a table of complete runs
# (status 0, an output, nothing on standard error) with its report lost at
# the end: standard output is a file that can hold one byte less than the
# row's output with its clock lines masked, which is the shortest output
# the run can write ("#.###" is as wide as one digit of seconds), so at
# least its last byte cannot be written. The run must end as a lost report
# does, with exit status 1 and one line on standard error naming the
# program and the system's reason (EFBIG); and what it wrote by then must
# fill the file and be the row's output up to its last line, of which only
# a part can have been written (a few bytes fewer when clocks show more
# digits).
suite_table_cut() {
    local program=$1 row expected=$SUITE_TMP/cut.expected limit written part last
    local -a fields
    shift
    (($# > 0)) || suite_fail "$program: a table of cases without rows"
    for row in "$@"; do
        IFS='|' read -ra fields <<<"$row"
        if [[ ${fields[3]-} != 0 || -z ${fields[4]-} || ${#fields[@]} -gt 5 ]]; then
            suite_fail "$program: a row cut short must be a complete run: $row"
            continue
        fi
        eval "${fields[4]}" >"$expected"
        limit=$(($(wc -c <"$expected") - 1))
        SUITE_LOST_STDOUT=cut:$limit table_run "$program" "$row"
        row_label+=", its output cut short"
        expect_eq "$row_label: exit status" 1 "$SUITE_STATUS"
        expect_lines "$row_label: standard error" "$SUITE_ERR" \
            "${program##*/}: cannot write its standard output: File too large"
        # A run that writes all it can fills the file to the limit.
        expect_eq "$row_label: bytes written" "$limit" "$(wc -c <"$SUITE_OUT")"
        # The written lines, clocks masked, and the part of the last one.
        written=$(cat "$SUITE_OUT" && echo .)
        written=${written%.}
        part=${written##*$'\n'}
        printf '%s' "${written%"$part"}" >"$SUITE_OUT"
        mask_clock "$SUITE_OUT"
        expect_file_eq "$row_label: standard output but its last line" "$SUITE_OUT" < <(sed '$d' "$expected")
        # A clock line's digits cannot be masked once cut, so a last clock
        # line is checked up to its seconds.
        last=$(tail -n 1 "$expected")
        [[ $last != "Clock() time: "* ]] || { last="Clock() time: " && part=${part:0:${#last}}; }
        if [[ $last == "$part"* ]]; then
            suite_pass "$row_label: the written part of its last line"
        else
            suite_fail "$row_label: the written part of its last line"
            echo "  expected a beginning of: $last"
            echo "  actual:                  $part"
        fi
    done
}

# table_run PROGRAM ROW runs one row of a table (see suite_table) and sets
# row_label, row_status, row_output and row_errors from it.
table_run() {
    local program=$1 locale counters arguments
    local -a fields argv
    IFS='|' read -ra fields <<<"$2"
    locale=${fields[0]-} counters=${fields[1]-} arguments=${fields[2]-}
    row_status=${fields[3]-} row_output=${fields[4]-}
    row_errors=("${fields[@]:5}")
    eval "argv=($arguments)"
    row_label="$program${arguments:+ $arguments}${locale:+, locale $locale}"
    if [[ $counters == kernel ]]; then
        row_label+=", the real kernel"
        LC_ALL=$locale suite_run_kernel "$program" "${argv[@]}"
    else
        row_label+="${counters:+, refused $counters}"
        LC_ALL=$locale PERF_STAND_IN_REFUSE=$counters suite_run "$program" "${argv[@]}"
    fi
}

# native_banner TITLE writes the banner of a native-event matrix run.
native_banner() {
    printf '%s\n' "*************************************" "$1" \
        "Cortex-A72 native events" "*************************************"
}

# flip_branch_banner writes the banner of flip_branch's random run.
flip_branch_banner() {
    printf '%s\n' "*************************************" "Mispredicts: Instruction events" \
        "Cortex-A72 native events" "Randomized one and zero" "*************************************"
}

# in_locale LOCALE turns en_US.UTF-8's text into the locale's: de_DE.UTF-8
# swaps the separators, the POSIX locale groups nothing (the scripts'
# expected texts hold ',' and '.' only in numbers).
in_locale() {
    case $1 in
    de_DE.UTF-8) tr ,. ., ;;
    POSIX | C) tr -d , ;;
    *) cat ;;
    esac
}

# suite_finish prints the tally and ends the script: status 1 if a check
# failed, 77 (which CTest shows as skipped) if a case was skipped, else 0.
suite_finish() {
    local skip
    echo "$suite_passed passed, $suite_failed failed, ${#suite_skips[@]} skipped"
    if ((suite_failed > 0)); then
        exit 1
    fi
    if ((${#suite_skips[@]} > 0)); then
        for skip in "${suite_skips[@]}"; do
            echo "skipped: $skip"
        done
        exit 77
    fi
    exit 0
}
