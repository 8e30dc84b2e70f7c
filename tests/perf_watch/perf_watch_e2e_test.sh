#!/usr/bin/env bash
# Usage: perf_watch_e2e_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN, SUITE_WATCH, SUITE_EMULATOR and LOCPATH)
#
# The watch under the stand-in with the suite's own programs: each runs
# twice under the same stand-in settings, alone and with the watch
# preloaded ahead of the stand-in. Standard output, standard error and exit
# status must be the same byte for byte, but for the clock line, which
# gives the processor time of the run and so differs from one run to the
# next (link_hop 32 measured 0.196 s and 0.200 s in two runs on this
# machine). The record must then show the program's one group with the
# counters the stand-in's log shows it opening, in that order, and each
# counter's running time as the settings schedule it. SUITE_WATCH names the
# plain watch or the one the board's model runs with, which passes ioctl on
# with its marks and must leave all of this as it is too.
source "$(dirname "$0")/../support/e2e_lib.sh"
: "${SUITE_WATCH:?SUITE_WATCH must name the watch library}"

# The programs, with arguments that keep their runs short: link_hop's
# 2^28 loads and stride_scan's 128 passes of 1000 steps.
programs=("link_hop 32" "stride_scan 1000")

# The cases: a label, the stand-in's settings (blank-separated
# assignments), the programs' exit status, and what the record holds:
#   shares SELECTOR=SHARE...  one window of the group, every counter whole
#                             (running = enabled) but those named: half
#                             (running = enabled / 2, rounded down) or none
#                             (running 0)
#   failures ERRNO            a failed read of each counter, in order
#   nothing                   no line
counts=PERF_STAND_IN_COUNTS=4:8=4000000,4:17=2500000,4:4=1000000
cases=(
    "scripted counts|$counts|0|shares"
    "the leader scheduled half the time|$counts PERF_STAND_IN_SCHEDULE=4:8=50|0|shares 4:0x8=half"
    "the cycles never scheduled|$counts PERF_STAND_IN_SCHEDULE=4:0x11=never|0|shares 4:0x11=none"
    "a member at 50 and one never|$counts PERF_STAND_IN_SCHEDULE=4:4=50,4:3=never|0|shares 4:0x4=half 4:0x3=none"
    "reads that fail with EIO|$counts PERF_STAND_IN_FAIL=read=EIO|0|failures EIO"
    "short reads|$counts PERF_STAND_IN_FAIL=read=short|0|nothing"
    "the third open refused|PERF_STAND_IN_REFUSE=#3=EACCES|1|nothing"
)

# run_as NAME SETTINGS PRELOAD PROGRAM [ARGS...] runs a program under the
# settings with PRELOAD preloaded, and keeps its output, clock masked, and
# status as NAME.stdout, NAME.stderr and NAME.status.
run_as() {
    local name=$1 settings=$2 preload=$3
    shift 3
    local -a assignments
    read -ra assignments <<<"$settings"
    ((${#assignments[@]} == 0)) || local -x "${assignments[@]}"
    suite_launch "$preload" "$@"
    mask_clock "$SUITE_OUT"
    cp "$SUITE_OUT" "$SUITE_TMP/$name.stdout"
    cp "$SUITE_ERR" "$SUITE_TMP/$name.stderr"
    echo "$SUITE_STATUS" >"$SUITE_TMP/$name.status"
}

# opened_selectors LOG prints the selectors of the log's granted opens, in
# order, as the record writes them: "type T config 0xC".
opened_selectors() {
    local attr type config
    while read -r attr; do
        type=$(little_endian "${attr:0:8}")
        config=$(little_endian "${attr:16:16}")
        printf 'type %d config 0x%x\n' "$((16#$type))" "$((16#$config))"
    done < <(sed -nE 's/^open attr=([0-9a-f]+) .* result=[0-9]+ .*/\1/p' "$1")
}

# little_endian HEX prints the hexadecimal digits of a little-endian field
# most significant byte first.
little_endian() {
    local hex=$1 out=
    while [[ -n $hex ]]; do
        out=${hex:0:2}$out
        hex=${hex:2}
    done
    echo "$out"
}

# described RECORD prints the record's lines with each window's running
# time told as its share of the enabled time: whole, half (rounded down),
# none, or the two numbers when it is neither; any other line as it is.
described() {
    local line group counter selector enabled running share
    local pattern='^window ([0-9]+\.[0-9]+) counter ([0-9]+) (type [0-9]+ config 0x[0-9a-f]+) enabled ([0-9]+) running ([0-9]+) pid [0-9]+$'
    while IFS= read -r line; do
        if [[ ! $line =~ $pattern ]]; then
            echo "$line"
            continue
        fi
        group=${BASH_REMATCH[1]} counter=${BASH_REMATCH[2]} selector=${BASH_REMATCH[3]}
        enabled=${BASH_REMATCH[4]} running=${BASH_REMATCH[5]}
        if ((enabled == 0)); then
            share="in an empty window"
        elif ((running == enabled)); then
            share=whole
        elif ((running == enabled / 2)); then
            share=half
        elif ((running == 0)); then
            share=none
        else
            share="running $running of $enabled"
        fi
        echo "window $group counter $counter $selector $share"
    done <"$1"
}

# expected_record EXPECTATION LOG prints what described makes of the record
# the case expects, for the counters the log shows opened.
expected_record() {
    local kind=$1 log=$2 counter=0 selector share entry named
    local -a words
    read -ra words <<<"$kind"
    case ${words[0]} in
    shares)
        while IFS= read -r selector; do
            share=whole
            for entry in "${words[@]:1}"; do
                named=${entry%%=*}
                [[ $selector != "type ${named%%:*} config ${named#*:}" ]] || share=${entry#*=}
            done
            echo "window 1.1 counter $counter $selector $share"
            counter=$((counter + 1))
        done < <(opened_selectors "$log")
        ;;
    failures)
        while IFS= read -r selector; do
            echo "read-failed 1 counter $counter errno ${words[1]}"
            counter=$((counter + 1))
        done < <(opened_selectors "$log")
        ;;
    nothing) ;;
    esac
}

for program in "${programs[@]}"; do
    read -ra argv <<<"$program"
    for row in "${cases[@]}"; do
        IFS='|' read -r label settings status kind <<<"$row"
        label="$program, $label"
        record=$SUITE_TMP/record
        log=$SUITE_TMP/log
        rm -f "$record" "$log"
        run_as alone "$settings" "$SUITE_STAND_IN" "${argv[@]}"
        run_as watched "$settings PERF_WATCH_FILE=$record PERF_STAND_IN_LOG=$log" "$SUITE_WATCH $SUITE_STAND_IN" \
            "${argv[@]}"
        expect_eq "$label: exit status" "$status" "$(<"$SUITE_TMP/alone.status")"
        expect_eq "$label: exit status with the watch" "$status" "$(<"$SUITE_TMP/watched.status")"
        expect_file_eq "$label: standard output with the watch" "$SUITE_TMP/watched.stdout" <"$SUITE_TMP/alone.stdout"
        expect_file_eq "$label: standard error with the watch" "$SUITE_TMP/watched.stderr" <"$SUITE_TMP/alone.stderr"
        touch "$record"
        described "$record" >"$SUITE_TMP/described"
        expect_file_eq "$label: the record" "$SUITE_TMP/described" < <(expected_record "$kind" "$log")
    done
done

suite_finish
