#!/usr/bin/env bash
# Usage: docs_samples_test.sh PLACE   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN and SUITE_TOP, the source tree)
#
# The samples of the README and of the pages under docs/, run and
# compared, so that a changed output or option fails here instead of
# leaving the text wrong. A sample is an indented block after a line
#
#     <!-- sample: PLACE -->
#
# whose first line is "$ COMMAND" (going on in the next while a line ends
# in "\") and whose other lines are what the
# command prints (its standard output; its standard error too after a
# "2>&1" in the command). The command runs with bash in the source tree,
# this build's folder in place of build/host/ or build/arm/ and its
# sibling for the other; the place is "host" (the host build, no board),
# "board" (the Arm build, whose samples boot the emulated boards or run
# under qemu's user mode) or "main-job" (the main job of a machine without
# counters, scripts/run.sh, which runs every program on the boards: not
# run here but read from MAIN_JOB, the folder where the Arm build's
# fixture main_job, tests/board/board_main_job_test.sh, ran it on the
# builds just tested; the sample's command must be the one it ran there,
# less the options that name those builds and that folder). In the
# sample, a line "..." stands for any lines
# (none too), and "…" within a line for any text of it: the times, paths
# and values that change from run to run are written so.
source "$(dirname "$0")/../support/e2e_lib.sh"
: "${SUITE_TOP:?SUITE_TOP must name the source tree}"
place=${1:?a place: host, board or main-job}
build=${SUITE_BIN%/programs}
# This build in place of build/host/ or build/arm/ as the place wants it,
# and its sibling, as the runner finds them, for the other.
declare -A builds=([host]=${build%/*}/host [arm]=${build%/*}/arm)
if [[ $place == board ]]; then builds[arm]=$build; else builds[host]=$build; fi

# samples FILE writes each sample of PLACE in FILE as a block: "@@ LINE",
# its command, then its lines, each a line of its own. As Markdown reads
# an indented block, a blank line followed by another indented line is
# part of it: an empty line of the output.
samples() {
    awk -v place="$place" '
        $0 == "<!-- sample: " place " -->" { want = 1; inside = 0; blanks = 0; next }
        want && /^$/ { if (inside) blanks++; next }
        want && /^    / {
            if (!inside) print "@@ " FNR
            inside = 1
            for (; blanks > 0; blanks--) print ""
            print substr($0, 5)
            next
        }
        { want = 0; inside = 0; blanks = 0 }' "$1"
}

# sample_regex LINE: the line as an extended regular expression, each "…"
# any text.
sample_regex() {
    local line=$1 regex="" part
    while :; do
        part=${line%%…*}
        regex+=$(printf '%s' "$part" | sed 's/[][\.*^$+?(){}|/]/\\&/g')
        [[ $line == *…* ]] || break
        regex+=".*"
        line=${line#*…}
    done
    printf '^%s$' "$regex"
}

# matches SAMPLE OUTPUT: whether the output holds the sample's lines in
# their order, "..." lines standing for any number of lines; the first
# line that does not match is written.
matches() {
    local -a want have
    mapfile -t want <"$1"
    mapfile -t have <"$2"
    local i=0 j=0 gap=0 regex
    while ((i < ${#want[@]})); do
        if [[ ${want[i]} == "..." ]]; then
            gap=1
            ((i++)) || true
            continue
        fi
        regex=$(sample_regex "${want[i]}")
        while ((j < ${#have[@]})) && ! [[ ${have[j]} =~ $regex ]]; do
            if ((gap == 0)); then
                echo "  line $((i + 1)) of the sample: ${want[i]}"
                echo "  printed instead: ${have[j]}"
                return 1
            fi
            ((j++)) || true
        done
        if ((j == ${#have[@]})); then
            echo "  line $((i + 1)) of the sample was never printed: ${want[i]}"
            return 1
        fi
        ((i++, j++)) || true
        gap=0
    done
    # Nothing may follow the sample's last line but what a "..." allows.
    if ((gap == 0 && j < ${#have[@]})); then
        echo "  printed after the sample's last line: ${have[j]}"
        return 1
    fi
}

# Where the samples run: the source tree. The main job's samples read what
# the fixture's run printed.
top=$SUITE_TOP
if [[ $place == main-job ]]; then
    : "${MAIN_JOB:?MAIN_JOB must name the folder of the main job}"
    if [[ -f $MAIN_JOB/skipped ]]; then
        suite_skip "the main job's samples" "$(<"$MAIN_JOB/skipped")"
        suite_finish
    fi
    # The fixture's command, less its --builds and --out and their values.
    job_command=$(awk 'skip { skip = 0; next } $0 == "--builds" || $0 == "--out" { skip = 1; next }
        { printf "%s%s", sep, $0; sep = " " }' "$MAIN_JOB/command")
fi
checked=0
for doc in "$SUITE_TOP/README.md" "$SUITE_TOP"/docs/*.md; do
    name=${doc#"$SUITE_TOP"/}
    samples "$doc" >"$SUITE_TMP/blocks"
    # Split into one file per sample.
    awk -v dir="$SUITE_TMP" '/^@@ / { n++; file = dir "/sample." n; printf "%s", "" >file; print $2 >(file ".line"); next }
        { print >>file }' "$SUITE_TMP/blocks"
    count=$(grep -c '^@@ ' "$SUITE_TMP/blocks" || true)
    for ((n = 1; n <= count; n++)); do
        sample=$SUITE_TMP/sample.$n
        line=$(<"$sample.line")
        # The command is the first line and, while a line ends in "\",
        # the next.
        mapfile -t lines <"$sample"
        run_line=${lines[0]}
        for ((k = 1; k < ${#lines[@]}; k++)); do
            [[ ${lines[k - 1]} == *\\ ]] || break
            run_line+=$'\n'${lines[k]}
        done
        label="$name:$line: ${run_line#\$ }"
        if [[ $run_line != '$ '* ]]; then
            suite_fail "$label: a sample begins with its command, \"\$ COMMAND\""
            continue
        fi
        tail -n +$((k + 1)) "$sample" >"$sample.want"
        run_line=${run_line#\$ }
        # $PWD/build/... is the tree's build/... first, then each build
        # once: a pass must not meet the folders an earlier one put in.
        run_line=${run_line//\$PWD\/build\//build/}
        for kind in host arm; do run_line=${run_line//build\/$kind\//${builds[$kind]}/}; done
        if [[ $place == main-job ]]; then
            if [[ $run_line != "$job_command" ]]; then
                suite_fail "$label: the main job ran as $job_command"
                continue
            fi
            cp "$MAIN_JOB/stdout" "$sample.have"
            cp "$MAIN_JOB/stderr" "$sample.err"
        else
            (cd "$top" && bash -c "$run_line") >"$sample.have" 2>"$sample.err" || true
        fi
        if matches "$sample.want" "$sample.have" >"$sample.why"; then
            suite_pass "$label"
        else
            suite_fail "$label"
            cat "$sample.why"
            [[ ! -s $sample.err ]] || sed 's/^/  stderr: /' "$sample.err"
        fi
        checked=$((checked + 1))
        rm -f "$sample" "$sample".*
    done
done
# A place whose samples have all gone is a fault of the pages.
expect_eq "the pages hold samples to run on the $place" yes "$( ((checked > 0)) && echo yes || echo no)"
suite_finish
