#!/usr/bin/env bash
# Usage: board_check_test.sh CASE[:BOARD]...   (run by CTest in the Arm
# build, which sets COUNTER_CHECK, BOARD_PROBE and BOARD)
#
# The pre-flight check on the emulated boards (board/board.sh): the real
# kernel's answers to the check's groups. The boards count instructions and
# cycles exactly and implement no other hardware event, so those open and
# read 0, or, where the armv8 driver has no generic event for them, are
# refused. Cases (their boards in board_cases below):
#   counts     the check alone, as text and as JSON, and again with a second
#              user's group on its process (board_probe share), which the
#              kernel rotates with each of the check's groups
#   paranoid   an unprivileged user at perf_event_paranoid 3
#   held       beside a group that holds every counter of the processor,
#              pinned and then flexible: the check's groups never get on
#   cortex_a7  a board whose PMU has four event counters: groups that do
#              not fit open and never count, or are refused at their sixth
#              event
#   own_events --list and --events: the events the armv8 driver's sysfs
#              list names (QEMU's two), each alone, and a group of one's
#              own named by that list and by selectors
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
: "${BOARD:?BOARD must name board/board.sh}"
: "${COUNTER_CHECK:?COUNTER_CHECK must name the counter_check program}"
: "${BOARD_PROBE:?BOARD_PROBE must name the board_probe program}"

# The check's cases and the boards they run on: the counts, the
# paranoid refusal and the holders on the Cortex-A15 board (the armv7
# driver) and the Cortex-A72 one (the armv8 driver, where the suite's main
# job runs), since their kernels answer differently; the four-counter PMU
# on the Cortex-A7 board.
board_cases=(
    "counts cortex-a15 cortex-a72"
    "paranoid cortex-a15 cortex-a72"
    "held cortex-a15 cortex-a72"
    "cortex_a7 cortex-a7"
    "own_events cortex-a72"
)

# ---- the recipes and the programs, from the suite's own lists ----
# The check's groups are the recipes of counters/pe_recipes.h, in the
# order of its rows (the generic ones, then the native ones), each headed
# by its table's title in the recipe library's source; the programs and
# the recipes each opens are the check's table that the build writes from
# programs/CMakeLists.txt, whose programs must be those of the build's
# list, suite_programs.txt.
counters_source=$(dirname "$0")/../../counters
# recipe_tables KIND: the tables of PE_KIND_RECIPES (GENERIC or NATIVE).
recipe_tables() {
    awk -v head="#define PE_$1_RECIPES(ROW)" 'index($0, head) == 1 { inside = 1 }
        inside { if (match($0, /ROW\([A-Za-z0-9_]+,/)) print substr($0, RSTART + 4, RLENGTH - 5)
            if ($0 !~ /\\$/) inside = 0 }' "$counters_source/pe_recipes.h"
}
# recipe_title TABLE: the title its definition gives first.
recipe_title() {
    awk -v head="const struct peRecipe $1 = {" 'index($0, head) { getline; if (match($0, /"[^"]*"/)) print substr($0, RSTART + 1, RLENGTH - 2); exit }' \
        "$counters_source"/*.cpp
}
declare -A group_title=()
groups=() generic_groups=() native_groups=()
generic_tables=$(recipe_tables GENERIC | xargs)
for table in $generic_tables $(recipe_tables NATIVE); do
    group_title[$table]=$(recipe_title "$table")
    groups+=("${group_title[$table]}")
    if [[ " $generic_tables " == *" $table "* ]]; then generic_groups+=("${group_title[$table]}"); else native_groups+=("${group_title[$table]}"); fi
done
# The check's programs, each as "NAME TABLE...", in the suite's order.
check_programs=${SUITE_BIN%/programs}/tools
check_programs=$(find "$check_programs" -name check_programs.inc -print -quit)
mapfile -t program_recipes < <(sed -nE 's/^\{"([a-z_]+)", \{(.*)\}\},$/\1 \2/p' "$check_programs" | tr -d '&,' | sed 's/ *$//')
counting_programs=()
for row in "${program_recipes[@]}"; do
    [[ $row != *" "* ]] || counting_programs+=("${row%% *}")
done

# An instructions count above the loop's: the window's own instructions
# around the loop, 93 on both boards; as the suite's other windows are
# allowed (see board_test.sh), up to 160. Measured under Debian's
# 6.1.0-59 kernels (board_lib.sh's measured_kernel), and 93 again under
# 6.1.0-61-armmp; a failed count names that kernel and the one the board
# booted.
window_allowance=160

# ---- the boards' machines ----
# board | processor (an extended regular expression) | its PMU device |
# transparent huge pages | THP for stride_scan (a regular expression). The
# armmp kernel, built without LPAE, has no transparent huge pages; Debian's
# arm64 kernel gives them everywhere and maps untouched ones to the huge
# zero page.
board_machines=(
    "cortex-a15|^Arm Cortex-A15 \(implementer 0x41, part 0xc0f\); not a Cortex-A72: |armv7_cortex_a15|none told (no /sys/kernel/mm/transparent_hugepage/enabled)|^the kernel has no transparent huge pages: .* the one 4 KiB zero page"
    "cortex-a7|^Arm Cortex-A7 \(implementer 0x41, part 0xc07\); not a Cortex-A72: |armv7_cortex_a7|none told (no /sys/kernel/mm/transparent_hugepage/enabled)|^the kernel has no transparent huge pages: .* the one 4 KiB zero page"
    "cortex-a72|^Arm Cortex-A72 \(implementer 0x41, part 0xd08\); a Cortex-A72: the native recipes' event numbers are its own$|armv8_cortex_a72|always; use_zero_page 1|^huge pages everywhere: stride_scan's never-written 1 GiB array maps to the 2 MiB huge zero page, "
)

# ---- each event's verdict on each board, the check alone ----
# event (as the check prints it) | on the Cortex-A15 board | on the
# Cortex-A72 board, as one of:
#   counts    it counted (the instructions: within the allowance above)
#   loop      read 0, not implemented: the check's loop must produce it
#   list      read 0, not implemented: the armv8 driver's events list in
#             sysfs (armv8_cortex_a72, which names only QEMU's two) lacks a
#             common event (0x0 to 0x3f)
#   unknown   read 0, and nothing tells whether it is implemented (the
#             armv7 driver's list is no source; 0x47 to 0x52 are the
#             Cortex-A72's own numbers, above 0x3f, in no list)
#   refused   the armv8 driver has no generic event for it: ENOENT
#   unopened  after a refused event
# The JSON's "implemented" is true, false, false and null for the rest.
event_verdicts=(
    "0:0x1 counts counts" "0:0x0 counts counts" "0:0x4 loop refused" "0:0x5 unknown unopened"
    "3:0x1 loop unopened" "3:0x10001 unknown unopened" "1:0x2 counts counts" "0:0x2 unknown refused"
    "0:0x3 unknown unopened" "3:0x2 unknown unopened" "3:0x10002 unknown unopened"
    "4:0x8 counts counts" "4:0x11 counts counts" "4:0x76 loop loop" "4:0x10 unknown list" "4:0x12 loop list"
    "4:0x1b loop list" "4:0x4 loop list" "4:0x3 unknown list" "4:0x50 unknown unknown" "4:0x52 unknown unknown"
    "4:0x5 unknown list" "4:0x4c unknown unknown" "4:0x4d unknown unknown" "4:0x2 unknown list"
    "4:0x47 unknown unknown" "4:0x48 unknown unknown"
)
declare -A verdict_column=([cortex-a15]=1 [cortex-a72]=2)
# Why an event is not implemented, as regular expressions.
list_because="the PMU's list of implemented events \\(armv8_cortex_a72\\) lacks it"
loop_because="the check's loop, [a-z ]+, must produce it and it counted 0"
# A kind's text in the check's line, after "NAME (EVENT): " (extended
# regular expressions), and its JSON "implemented|not_implemented_because".
declare -A kind_text=(
    [counts]='^counts: [1-9][0-9]*(; the loop has .*)?$'
    [loop]="^opened but counted nothing: not implemented here \\($loop_because\\)\$"
    [list]="^opened but counted nothing: not implemented here \\($list_because\\)\$"
    [unknown]='^opened but counted nothing \(the PMU may not implement it here\)$'
    [refused]='^refused: ENOENT \(No such file or directory\): no such event on this PMU: '
    [unopened]='^not opened: the programs stop at the refused event above$'
)
declare -A kind_json=(
    [counts]='^true\|$' [loop]="^false\\|$loop_because\$" [list]="^false\\|$list_because\$"
    [unknown]='^null\|$' [refused]='^null\|$' [unopened]='^null\|$'
)

# ---- each program's verdict on each board, the check alone ----
# board | program | ready (its JSON's) | its verdict, after "PROGRAM: " in
# the text and in the JSON's "verdict". The native groups open alike on
# both boards; the armv8 driver refuses grid_generic's generic groups. An
# event that reads 0 is "not implemented here" where the check's loop must
# produce it or the armv8 driver's list lacks it, else "may not implement".
a15_data="its native data access group will read 0 for L1 D-cache access: not implemented here; and for L1 D-cache miss, L2 cache read, L2 cache read miss: the PMU may not implement them here"
a72_data="its native data access group will read 0 for L1 D-cache access, L1 D-cache miss: not implemented here; and for L2 cache read, L2 cache read miss: the PMU may not implement them here"
a15_tlb="its native TLB group will read 0 for L1 D-cache access: not implemented here; and for L1 DTLB refill, L1 DTLB refill LD, L1 DTLB refill ST, L1 ITLB refill: the PMU may not implement them here"
a72_tlb="its native TLB group will read 0 for L1 D-cache access, L1 DTLB refill, L1 ITLB refill: not implemented here; and for L1 DTLB refill LD, L1 DTLB refill ST: the PMU may not implement them here"
a15_instruction="its native instruction and branch group will read 0 for branch speculated, branch predicted, instructions speculated: not implemented here; and for branch mispredicted: the PMU may not implement them here"
a72_instruction="its native instruction and branch group will read 0 for branch speculated, branch mispredicted, branch predicted, instructions speculated: not implemented here"
# Each recipe's verdict, on the Cortex-A15 board and on the Cortex-A72
# board; a program's is its recipes' in the order it opens them, joined by
# "; ", and it is ready (its JSON's) when it opens none.
recipe_verdicts=(
    "peDataAccessRecipe|its generic data access group will read 0 for L1 D-cache refs, L1 D-cache misses, L2 cache read, L2 cache miss: the PMU may not implement them here|its generic data access group will be refused: L1 D-cache refs (0:0x2): ENOENT (No such file or directory)"
    "peInstructionRecipe|its generic instruction group will read 0 for branches, i-cache reads: not implemented here; and for branch misses, i-cache misses: the PMU may not implement them here|its generic instruction group will be refused: branches (0:0x4): ENOENT (No such file or directory)"
    "a72DataAccessRecipe|$a15_data|$a72_data"
    "a72TlbRecipe|$a15_tlb|$a72_tlb"
    "a72InstructionRecipe|$a15_instruction|$a72_instruction"
)
# program_verdicts: "BOARD|PROGRAM|READY|VERDICT" for each board and
# program; a recipe the table lacks gives a verdict that names it.
program_verdicts=()
for board in cortex-a15 cortex-a72; do
    column=${verdict_column[$board]}
    for row in "${program_recipes[@]}"; do
        read -ra words <<<"$row"
        verdict='' ready=true
        ((${#words[@]} > 1)) || verdict="opens no counters"
        for table in "${words[@]:1}"; do
            ready=false
            found="(no verdict for $table in recipe_verdicts)"
            for entry in "${recipe_verdicts[@]}"; do
                IFS='|' read -ra fields <<<"$entry"
                [[ ${fields[0]} != "$table" ]] || found=${fields[column]}
            done
            verdict+=${verdict:+; }$found
        done
        program_verdicts+=("$board|${words[0]}|$ready|$verdict")
    done
done

# result N NAME LABEL: the Nth program's output as OUT and ERR; its exit
# status must be 1, since on these boards no program of the suite is ready.
result() {
    OUT=$SUITE_TMP/board/$1.$2.stdout
    ERR=$SUITE_TMP/board/$1.$2.stderr
    expect_eq "$3: exit status" 1 "$(<"$SUITE_TMP/board/$1.$2.status")"
}

# section TITLE: the event lines of a group's section of OUT, without
# their leading blanks.
section() {
    awk -v head="$1 group (" 'index($0, head) == 1 { inside = 1; next } inside && $0 == "" { exit }
        inside { sub(/^  /, ""); print }' "$OUT"
}

# event_line TITLE N: the Nth event of a section.
event_line() {
    section "$1" | sed -n "$2p"
}

# machine_line KEY: the value of a line of OUT's Machine section.
machine_line() {
    sed -n "s/^  $1: //p" "$OUT"
}

# program_line PROGRAM: the program's verdict in OUT.
program_line() {
    sed -n "s/^  $1: //p" "$OUT"
}

# expect_each LABEL PATTERN COMMAND...: every line COMMAND writes matches
# the extended regular expression, and there is at least one.
expect_each() {
    local lines bad
    lines=$("${@:3}" || true)
    bad=$(grep -vE -- "$2" <<<"$lines" || true)
    if [[ -n $lines && -z $bad ]]; then
        suite_pass "$1"
    else
        suite_fail "$1"
        echo "  lines not matching /$2/:"
        sed 's/^/  | /' <<<"${bad:-(no lines)}"
    fi
}

# expect_match LABEL PATTERN TEXT: TEXT matches the extended regular
# expression.
expect_match() {
    if grep -qE -- "$2" <<<"$3"; then
        suite_pass "$1"
    else
        suite_fail "$1"
        echo "  expected /$2/, got: $3"
    fi
}

# expect_loop_count LABEL TEXT: an instructions verdict of a group that
# ran the whole window: the count lies 0 to window_allowance above the
# loop's.
expect_loop_count() {
    local counted loop
    if [[ $2 =~ ^counts:\ ([0-9]+)\;\ the\ loop\ has\ ([0-9]+)\ instructions,\ [-+][0-9]+:\ sane ]]; then
        counted=${BASH_REMATCH[1]}
        loop=${BASH_REMATCH[2]}
        if ((counted >= loop && counted - loop <= window_allowance)); then
            suite_pass "$1"
            return
        fi
    fi
    suite_fail "$1"
    echo "  expected a sane count 0 to $window_allowance above the loop's" \
        "($(measured_under "${board_cpu-}")), got: $2"
}

# The machine as the board shows it, whoever runs the check.
expect_board_machine() {
    local row board processor pmu thp stride
    for row in "${board_machines[@]}"; do
        IFS='|' read -r board processor pmu thp stride <<<"$row"
        [[ $board == "$board_cpu" ]] && break
    done
    [[ $board == "$board_cpu" ]] || { suite_fail "$1: the machine of $board_cpu in board_machines"; return; }
    expect_each "$1: processor" "$processor" machine_line processor
    expect_each "$1: the PMU device" "(^|, )$pmu \\(type [0-9]+, multiplexing every [0-9]+ ms\\)" \
        machine_line "PMU devices"
    expect_each "$1: virtualisation" "device tree \"linux,dummy-virt\"" machine_line virtualisation
    expect_eq "$1: transparent huge pages" "$thp" "$(machine_line "transparent huge pages")"
    expect_each "$1: THP for stride_scan" "$stride" machine_line "THP for stride_scan"
}

# event_kind EVENT: the event's verdict alone on this board, from
# event_verdicts (empty for an event the table lacks).
event_kind() {
    local row
    local -a words
    for row in "${event_verdicts[@]}"; do
        read -ra words <<<"$row"
        [[ ${words[0]} != "$1" ]] || { echo "${words[${verdict_column[$board_cpu]}]}"; return; }
    done
}

# each_event LABEL FUNCTION calls FUNCTION LABEL EVENT KIND TEXT PLACE
# for every event line of every group of OUT (LABEL naming the group and
# the event, KIND from the table, PLACE the event's in its group from 1);
# a group without its six events, or an event the table lacks, fails.
each_event() {
    local group line kind place pattern='^([^(]+) \(([0-9]+:0x[0-9a-f]+)\): (.*)$'
    local -a lines
    for group in "${groups[@]}"; do
        mapfile -t lines < <(section "$group")
        expect_eq "$1: $group group: six events" 6 "${#lines[@]}"
        place=0
        for line in "${lines[@]}"; do
            place=$((place + 1))
            if [[ ! $line =~ $pattern ]]; then
                suite_fail "$1: $group group: an event line"
                echo "  got: $line"
                continue
            fi
            kind=$(event_kind "${BASH_REMATCH[2]}")
            if [[ -z $kind ]]; then
                suite_fail "$1: ${BASH_REMATCH[2]} in event_verdicts"
                continue
            fi
            "$2" "$1: $group group: ${BASH_REMATCH[1]} (${BASH_REMATCH[2]})" "${BASH_REMATCH[2]}" "$kind" \
                "${BASH_REMATCH[3]}" "$place"
        done
    done
}

# The check alone: each event's line as its kind says, and every
# instructions count sane against the loop's.
alone_event() {
    expect_match "$1: $3" "${kind_text[$3]}" "$4"
    [[ $2 != 0:0x1 && $2 != 4:0x8 ]] || expect_loop_count "$1: against the loop's instructions" "$4"
}

# with_list KIND TEXT: the regular expression of a line whose verdict is
# TEXT (itself one), followed, for an event the PMU's list lacks, by what
# the check adds of it wherever it did not see the event run.
with_list() {
    if [[ $1 == list ]]; then
        echo "^$2; not implemented here \\($list_because\\)\$"
    else
        echo "^$2\$"
    fi
}

# Beside another user of the counters: an event refused, or after one,
# stays so; every other reads the situation's text (the regular
# expression situation_text holds), followed on the Cortex-A72 board by
# what the PMU's list says of an event it lacks.
situation_event() {
    case $3 in
    refused | unopened) expect_match "$1" "${kind_text[$3]}" "$4" ;;
    *) expect_match "$1" "$(with_list "$3" "$situation_text")" "$4" ;;
    esac
}

# As an unprivileged user at paranoid 3: each group's leader is refused,
# with the fix, and the events after it are not opened.
paranoid_event() {
    if (($5 == 1)); then
        expect_match "$1: refused, with the fix" \
            '^refused: EACCES \(Permission denied\): perf_event_paranoid is 3, .*; fix: sudo sysctl -w kernel\.perf_event_paranoid=2 ' \
            "$4"
    else
        expect_match "$1: not opened" "$(with_list "$3" 'not opened: the programs stop at the refused event above')" "$4"
    fi
}

# board_programs: the table's rows of this board, as "PROGRAM|READY|VERDICT".
board_programs() {
    local row
    for row in "${program_verdicts[@]}"; do
        [[ ${row%%|*} != "$board_cpu" ]] || echo "${row#*|}"
    done
}

# expect_programs LABEL [PATTERN]: each program's line in OUT is its
# verdict alone; with PATTERN, the verdict of every program whose groups
# all open (not refused alone) matches it instead.
expect_programs() {
    local program verdict
    while IFS='|' read -r program _ verdict; do
        if [[ -n ${2-} && $verdict != *"will be refused"* && $verdict != "opens no counters" ]]; then
            expect_match "$1: $program's verdict" "$2" "$(program_line "$program")"
        else
            expect_eq "$1: $program's verdict" "$verdict" "$(program_line "$program")"
        fi
    done < <(board_programs)
}

# json_events FILE: each event of the JSON report's recipes as
# "EVENT|IMPLEMENTED|NOT_IMPLEMENTED_BECAUSE", the event as the text
# prints it; json_programs FILE: each program as "NAME|READY|VERDICT". The
# check writes one key a line.
json_value='function value(line) { sub(/^ *"[a-z_]+": /, "", line); sub(/,$/, "", line); gsub(/^"|"$/, "", line); return line }'
json_events() {
    awk "$json_value"'
        /^  "recipes": \[/ { inside = 1; next } /^  \]/ { inside = 0 }
        !inside { next }
        /^          "type": / { type = value($0); implemented = ""; because = "" }
        /^          "config": / { config = value($0) }
        /^          "implemented": / { implemented = value($0) }
        /^          "not_implemented_because": / { because = value($0) }
        /^        \},?$/ { printf "%d:0x%x|%s|%s\n", type, config, implemented, because }' "$1"
}
json_programs() {
    awk "$json_value"'
        /^  "programs": \[/ { inside = 1; next } /^  \]/ { inside = 0 }
        !inside { next }
        /^      "name": / { name = value($0) }
        /^      "ready": / { ready = value($0) }
        /^      "verdict": / { verdict = value($0) }
        /^    \},?$/ { print name "|" ready "|" verdict }' "$1"
}

case_counts() {
    board_boot "$COUNTER_CHECK" -- "$COUNTER_CHECK" --json -- "$BOARD_PROBE" share /suite/counter_check
    local label="$board_cpu, alone" event implemented because kind n=0
    result 1 counter_check "$label"
    # The lists this script reads: a title for every recipe, the check's
    # groups those of the recipes, its programs the build's.
    expect_eq "pe_recipes.h: a title for each recipe" "${#group_title[@]}" "$(printf '%s\n' "${groups[@]}" | grep -c .)"
    expect_eq "$label: the check's groups, the recipes' in order" "$(printf '%s|' "${groups[@]}")" \
        "$(sed -nE 's/^(.+) group \([A-Za-z0-9]+\)$/\1/p' "$OUT" | tr '\n' '|')"
    expect_eq "the check's table of programs: the build's programs" \
        "$(awk '{ print $1 }' "${SUITE_BIN%/programs}/suite_programs.txt" | xargs)" \
        "$(printf '%s\n' "${program_recipes[@]}" | awk '{ print $1 }' | xargs)"
    expect_board_machine "$label"
    expect_each "$label: paranoid level, as root" "^[0-9-]+: this user is privileged" machine_line perf_event_paranoid
    each_event "$label" alone_event
    expect_programs "$label"
    expect_empty "$label: standard error" "$ERR"

    # The JSON: every event's "implemented" as its kind says, and every
    # program's readiness and verdict.
    result 2 counter_check "$label, as JSON"
    while IFS='|' read -r event implemented because; do
        n=$((n + 1))
        kind=$(event_kind "$event")
        expect_match "$label, as JSON: event $n ($event, ${kind:-not in the table}): implemented" \
            "${kind_json[${kind:-none}]-^$}" "$implemented|$because"
    done < <(json_events "$OUT")
    expect_eq "$label, as JSON: the events of the groups" $((6 * ${#groups[@]})) "$n"
    json_programs "$OUT" >"$SUITE_TMP/programs"
    expect_file_eq "$label, as JSON: each program's readiness and verdict" "$SUITE_TMP/programs" < <(
        board_programs | sed -E 's/^([^|]*)\|([^|]*)\|/\1|\2|\1: /')
    expect_empty "$label, as JSON: standard error" "$ERR"

    # With a second group on its process, each of the check's groups runs
    # in turns with it: about half of each window, on a board that rotates
    # them every few milliseconds through a window of some 60 (48.9% to
    # 51.1% on both boards). Groups refused alone are refused again.
    label="$board_cpu, shared"
    result 3 board_probe "$label"
    expect_lines "$label: the second user's group" "$ERR" "sharing 7 counters with /suite/counter_check"
    situation_text='shared: ran [3-6][0-9]\.[0-9]% of the window, counting [0-9]+ \(the kernel shared the counters with another user\)'
    each_event "$label" situation_event
    expect_programs "$label" '^its .* group ran only [3-6][0-9]\.[0-9]% of the time: its counts will be too low(; |$)'
}

case_paranoid() {
    board_boot --user 1000 --paranoid 3 "$COUNTER_CHECK"
    local program label="$board_cpu, a user at paranoid 3"
    result 1 counter_check "$label"
    expect_board_machine "$label"
    expect_eq "$label: paranoid level" \
        "3: only privileged users may count (the suite needs 2 or less: sudo sysctl -w kernel.perf_event_paranoid=2)" \
        "$(machine_line perf_event_paranoid)"
    each_event "$label" paranoid_event
    for program in "${counting_programs[@]}"; do
        expect_each "$label: $program's verdict" \
            '^its .* group will be refused: .+: EACCES \(Permission denied\)(; |$)' \
            program_line "$program"
    done
}

case_held() {
    local mode label
    for mode in pinned flexible; do
        label="$board_cpu, beside a $mode holder"
        board_boot --beside "$BOARD_PROBE hold $mode" "$COUNTER_CHECK"
        expect_lines "$label: the holder" "$SUITE_TMP/board/0.board_probe.stdout" "holding 7 counters"
        result 1 counter_check "$label"
        situation_text='never scheduled: it did not run at all in the window \(the group does not fit the counters, or something else holds them\)'
        each_event "$label" situation_event
        expect_programs "$label" \
            '^its .* group will never be scheduled: it does not fit the counters, or something holds them(; |$)'
    done
}

case_cortex_a7() {
    board_boot "$COUNTER_CHECK"
    local group
    result 1 counter_check "Cortex-A7"
    expect_board_machine "Cortex-A7"
    for group in "${generic_groups[@]}"; do
        expect_each "Cortex-A7: $group group: opens, never scheduled" \
            ': never scheduled: it did not run at all in the window' \
            section "$group"
    done
    for group in "${native_groups[@]}"; do
        expect_each "Cortex-A7: $group group: its sixth event refused" ': refused: EINVAL \(Invalid argument\): ' \
            event_line "$group" 6
    done
    # A program's first group decides: a generic one (its events fit the
    # counters) is never scheduled, a native one refused at its sixth.
    local row first
    for row in "${program_recipes[@]}"; do
        read -r program first _ <<<"$row"
        if [[ -z $first ]]; then
            continue
        elif [[ " $generic_tables " == *" $first "* ]]; then
            expect_each "Cortex-A7: $program's verdict" \
                '^its .* group will never be scheduled: it does not fit the counters, or something holds them(; |$)' \
                program_line "$program"
        else
            expect_each "Cortex-A7: $program's verdict" \
                '^its .* group will be refused: [^:]+ \(4:0x[0-9a-f]+\): EINVAL \(Invalid argument\)(; |$)' \
                program_line "$program"
        fi
    done
}

# The armv8_cortex_a72 device's list names QEMU's two events, which count;
# a common event the list lacks reads 0 and is known not implemented, and
# a name nothing lists is bad usage, in one line.
case_own_events() {
    local pmu=armv8_cortex_a72 type
    local -a lines
    board_boot "$COUNTER_CHECK" --list -- "$COUNTER_CHECK" --list --json -- \
        "$COUNTER_CHECK" --events "$pmu/inst_retired,cpu_cycles,4:0x8,4:0x3" -- "$COUNTER_CHECK" --events nosuch
    OUT=$SUITE_TMP/board/1.counter_check.stdout
    expect_eq "--list: exit status" 0 "$(<"$SUITE_TMP/board/1.counter_check.status")"
    type=$(machine_line "PMU devices" | sed -nE "s/.*$pmu \(type ([0-9]+),.*/\1/p")
    mapfile -t lines < <(sed -n '/^PMU events, each counted alone$/,$p' "$OUT" | sed 1d)
    expect_eq "--list: its events" 2 "${#lines[@]}"
    expect_match "--list: cpu_cycles" "^  $pmu/cpu_cycles \\($type:0x11\\): counts: [1-9][0-9]*\$" "${lines[0]}"
    expect_loop_count "--list: inst_retired, the loop's instructions" "${lines[1]#"  $pmu/inst_retired ($type:0x8): "}"
    expect_eq "--list --json: its events" "cpu_cycles inst_retired" \
        "$(sed -nE 's/^      "name": "(.*)",$/\1/p' "$SUITE_TMP/board/2.counter_check.stdout" | xargs)"
    expect_eq "--list --json: exit status" 0 "$(<"$SUITE_TMP/board/2.counter_check.status")"

    OUT=$SUITE_TMP/board/3.counter_check.stdout
    expect_eq "--events: exit status" 1 "$(<"$SUITE_TMP/board/3.counter_check.status")"
    mapfile -t lines < <(section "given events")
    expect_eq "--events: its events" 4 "${#lines[@]}"
    expect_loop_count "--events: $pmu/inst_retired" "${lines[0]#"$pmu/inst_retired ($type:0x8): "}"
    expect_match "--events: cpu_cycles" "^$pmu/cpu_cycles \($type:0x11\): counts: [1-9][0-9]*\$" "${lines[1]}"
    expect_loop_count "--events: 4:0x8" "${lines[2]#"instructions retired (4:0x8): "}"
    expect_match "--events: 4:0x3" "^L1 D-cache miss \(4:0x3\): ${kind_text[list]#^}" "${lines[3]}"
    expect_eq "--events: the verdict" \
        "given events: its given events group will read 0 for L1 D-cache miss: not implemented here" \
        "$(sed -n 's/^  \(given events: .*\)/\1/p' "$OUT")"

    expect_eq "--events nosuch: exit status" 2 "$(<"$SUITE_TMP/board/4.counter_check.status")"
    expect_eq "--events nosuch: one line" \
        'counter_check: --events: "nosuch" is neither a TYPE:CONFIG selector nor an event a PMU device lists' \
        "$(<"$SUITE_TMP/board/4.counter_check.stderr")"
}

board_run_cases "$@"
suite_finish
