#!/usr/bin/env bash
# Usage: board_test.sh CASE...   (run by CTest in the Arm build, which sets
# SUITE_BIN, SUITE_STAND_IN, BOARD, BOARD_PROBE and SUITE_OBJDUMP)
#
# The counter programs on the emulated board (board/board.sh): the real
# kernel's perf_event and Arm PMU driver, with the unmodified programs.
# Each case boots one board. A complete run must exit 0 with its whole
# standard output in the shape the program prints, and the instructions
# retired in each counting window must be what the measured loops make
# them: the loops' sizes are read from the program's disassembly (the
# loop-shape test fixes what those instructions are) and multiplied by
# their trip counts. The board counts instructions exactly (QEMU's -icount
# shift=0); its cache, TLB and branch events read 0, so only their shape is
# checked here. Arguments: CASE or CASE:BOARD (see board_cases below).
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/e2e_before_open.sh"
source "$(dirname "$0")/../support/board_lib.sh"
source "$(dirname "$0")/../support/board_loops.sh"

: "${BOARD:?BOARD must name board/board.sh}"
: "${BOARD_PROBE:?BOARD_PROBE must name the board_probe program}"
: "${SUITE_OBJDUMP:?SUITE_OBJDUMP must name the build objdump}"

# ---- the cases and their boards ----
# The suite's main job (scripts/run.sh, run once per test run by
# board_main_job_test.sh, whose folder MAIN_JOB names) runs every program
# on the Cortex-A72 board (Debian's arm64 kernel, the programs in compat
# mode, the armv8 PMU driver) but grid_generic, whose generic branches and
# L1 D-cache events that driver refuses there (the refusal, with its two
# lines, is board_cortex_a72_test.sh's compat case); grid_generic completes
# on the Cortex-A15 board (the armhf kernel, the armv7 driver). The
# main_job case checks the main job's run of each program on the board it
# ran on, so the long programs are not booted again: the same 32-bit
# binaries and libraries run on both boards, and every user-mode
# instruction counts alike: link_hop, stride_scan and flip_branch (0.8 to
# 54 thousand million instructions in their windows) counted the very same
# instructions on both, and the matrix windows differ only as the
# allowances below say why. Its one boot on each board adds what the
# checks need beside the main job's runs: the probe's counts on that board
# (the matrices' initialisation, flip_branch's '1' bytes) and the short
# programs at sizes of their own, on both boards, since they prove each
# kernel's driver: the same groups open and count their windows to the
# instruction. The refusals, a boot of seconds, run on both, each kernel
# refusing at paranoid 3.
board_cases=(
    "refusals cortex-a15 cortex-a72"
    "main_job cortex-a15 cortex-a72"
)
# The board the main job runs each program on, where it is not the first
# of run.sh's --board-cpu list, cortex-a72.
declare -A main_job_board=([grid_generic]=cortex-a15)
# What the main job gives the programs: no arguments, so each runs its
# own default size (link_hop 32 records, stride_scan the whole array's
# 8388608 steps).
declare -A default_size=([link_hop]=32 [stride_scan]=8388608)
# The short programs' sizes that each board's boot runs beside the main
# job's, as "PROGRAM SIZE".
declare -A own_runs=(
    [cortex-a15]="link_hop 32;link_hop 1024;stride_scan 1000;stride_scan 5000"
    [cortex-a72]="link_hop 1024;stride_scan 1000;stride_scan 5000"
)

# ---- the window allowances ----
# A window holds more than the measured loops: the return from the enable
# request and the entry to the disable request in the counter library and
# the C library, the program's few instructions between them, and the
# called function's instructions outside its loops. Measured on both
# boards alike: an empty window retires 82 instructions (board_probe
# window), and link_hop's, stride_scan's and flip_branch's windows held 90,
# 91 and 96 instructions more than their loops, the same in every boot and
# for every size. So those must lie 0 to 160 above the loops' count: one
# pass fewer of link_hop with 32 records (100 instructions) already falls
# below.
short_allowance=(0 160)
# The matrix programs' windows also hold the initialisation of the
# matrices, measured by board_probe init on the same board (two million
# rand calls: 215,754,810 to 215,754,840 instructions for a first call,
# 033 to 066 for a second, over 24 processes in 18 boots of the two
# boards, each process a few more or fewer). Beyond it and the
# kernel's loops, the windows held, board by board (low high, in
# instructions):
#   cortex-a15  162 to 308 over 24 runs in nine boots, growing with the
#               run's length (40 and 64 thousand million instructions): the
#               armmp kernel turns the VFP off at every switch of task, the
#               first VFP instruction after it traps, and each trap adds
#               one instruction to the count. A loop of VFP adds counted one
#               instruction more than a loop of integer adds for each of the
#               136 switches of task in its 30 thousand million; the arm64
#               kernel does not trap, and there the two loops count the
#               same. So 0 to 512.
#   cortex-a72  -16 to +26 over 30 runs in ten boots, +3 on average,
#               not growing: the arm64 kernel does not trap, and what is
#               left is the initialisation's own spread, the program's and
#               the probe's (24 instructions between processes at most on
#               this board). So -48 to +64, about twice that spread each
#               way around the average: three innermost steps more or fewer
#               (120 instructions) fail for sure, where the Cortex-A15
#               board's allowance is sure only of changes above 350.
declare -A matrix_allowance=([cortex-a15]="0 512" [cortex-a72]="-48 64")
# All these allowances were measured under Debian's 6.1.0-59 kernels
# (board_lib.sh's measured_kernel; the Cortex-A72 board's matrix
# allowance two days after the rest). Another kernel may add other instructions to a window, from what
# it does around the program (the VFP's traps above), so a failed window
# names this kernel and the one the board booted. Under 6.1.0-61 they
# counted alike: 90, 91 and 96 above the loops, the matrix windows 209 and
# 218 above on the Cortex-A15 board and 5 to 24 on the Cortex-A72 one.

# ---- the board ----

# board_result N NAME: the board's results of its Nth program, NAME, as
# SUITE_OUT, SUITE_ERR and SUITE_STATUS, the kernel its own boot's.
board_result() {
    board_kernel_file=
    SUITE_OUT=$SUITE_TMP/board/$1.$2.stdout
    SUITE_ERR=$SUITE_TMP/board/$1.$2.stderr
    SUITE_STATUS=$(<"$SUITE_TMP/board/$1.$2.status")
}

# ---- the shape of the output ----

# expect_shape LABEL FILE compares FILE, with its clock lines masked, line
# for line with the template on standard input, in which %d stands for an
# integer and %f for a decimal number.
expect_shape() {
    local template=$SUITE_TMP/expect_shape.template report
    cat >"$template"
    mask_clock "$2"
    if report=$(awk '
        function pattern(line) {
            gsub(/[][\\.^$*+?(){}|\/]/, "\\\\&", line)
            gsub(/%d/, "-?[0-9]+", line)
            gsub(/%f/, "-?[0-9]+\\.[0-9]+", line)
            return "^" line "$"
        }
        NR == FNR { want[++wanted] = $0; next }
        { got++; if (got <= wanted && $0 !~ pattern(want[got])) { bad = got; exit } }
        END {
            if (!bad && got != wanted) bad = (got < wanted ? got + 1 : wanted + 1)
            if (bad) {
                printf "line %d: expected %s, got %s\n", bad, (bad <= wanted ? "\"" want[bad] "\"" : "the end"),
                    (bad <= got ? "\"" $0 "\"" : "the end")
                exit 1
            }
        }' "$template" "$2"); then
        suite_pass "$1"
    else
        suite_fail "$1"
        echo "  $report"
    fi
}

# The expected outputs of the end-to-end tests, whose scripted counts the
# board's replace: report_shape turns each number at a line's end into %d
# or %f, so that the board's output is compared with the same texts.
source "$(dirname "$0")/../support/e2e_data_access.sh"
source "$(dirname "$0")/../support/e2e_instructions.sh"
source "$(dirname "$0")/../support/e2e_generic.sh"
source "$(dirname "$0")/../support/e2e_grid_memory.sh"
report_shape() {
    sed -E 's/( +)-?[0-9][0-9,]*\.[0-9]+$/\1%f/; t; s/( +)-?[0-9][0-9,]*$/\1%d/'
}
clock_line() {
    echo "Clock() time: #.### sec (0.000001 resolution)"
}

# ---- the predicted instructions ----

# window_counts FILE prints the instructions counted in each window of a
# program's output, one a line.
window_counts() {
    sed -nE "s/^Instructions( ret'd)?: +([0-9]+)$/\2/p" "$1"
}

# expect_window LABEL COUNTED PREDICTED LOW HIGH checks that the counted
# instructions lie LOW to HIGH above the prediction, and shows both, and
# on failure the kernels the allowance was measured under and booted.
expect_window() {
    local excess=$(($2 - $3))
    if ((excess >= $4 && excess <= $5)); then
        suite_pass "$1: $2 instructions counted, $3 predicted, $excess above (allowed $4 to $5)"
    else
        suite_fail "$1: instructions"
        echo "  counted $2, predicted $3: $excess above the prediction, allowed $4 to $5" \
            "($(measured_under "${board_cpu-}"))"
    fi
}

# ---- the checks of each program's run ----
# Each check_PROGRAM [SIZE] checks one complete run, whose results the
# caller has set as SUITE_OUT, SUITE_ERR and SUITE_STATUS (board_result or
# job_result).

# link_hop N: 2^28 / N passes along the N records; per record the load,
# the test and the branch back, per pass the pass loop's own instructions.
check_link_hop() {
    local size=$1 passes=$((268435456 / $1)) kb=$(($1 * 64 / 1024))
    read_loops link_hop chase_list
    expect_eq "link_hop $size: exit status" 0 "$SUITE_STATUS"
    expect_shape "link_hop $size: standard output" "$SUITE_OUT" < <(
        printf '%s\n' "Number of list elements: $size" "Number of iterations:    $passes" \
            "Size of CacheLine:  64" "Storage array size: ${kb}KB"
        clock_line
        data_access_report | report_shape)
    expect_empty "link_hop $size: standard error" "$SUITE_ERR"
    expect_window "link_hop $size" "$(window_counts "$SUITE_OUT")" "$(nest_count "$passes" "$size")" "${short_allowance[@]}"
}

# stride_scan STEPS: 128 passes of STEPS strided loads each.
check_stride_scan() {
    local steps=$1
    read_loops stride_scan walk_array
    expect_eq "stride_scan $steps: exit status" 0 "$SUITE_STATUS"
    expect_shape "stride_scan $steps: standard output" "$SUITE_OUT" < <(
        printf '%s\n' "Number of array elements: 1073741824" "Stride:                   128" \
            "Number of steps:          $steps" "Number of iterations:     128"
        clock_line
        echo "Sum: 0"
        data_access_report | report_shape)
    expect_empty "stride_scan $steps: standard error" "$SUITE_ERR"
    expect_window "stride_scan $steps" "$(window_counts "$SUITE_OUT")" "$(nest_count 128 "$steps")" "${short_allowance[@]}"
}

# flip_branch: 200 scans of 20,000,000 bytes. A '1' byte runs the whole
# loop body, a '0' byte skips the increment of the count; each scan is one
# call of test_loop (its instructions outside the loop included) from the
# repeat loop of run_the_test. The number of '1' bytes comes from the
# program's own fill, run by board_probe ones on the same board (ones).
flip_length=20000000
check_flip_branch() {
    local repeats=200
    expect_eq "flip_branch: exit status" 0 "$SUITE_STATUS"
    expect_shape "flip_branch: standard output" "$SUITE_OUT" < <(
        flip_branch_banner
        clock_line
        instruction_report | report_shape)
    expect_empty "flip_branch: standard error" "$SUITE_ERR"

    read_loops flip_branch test_loop
    local scan=$((ones * loop_size[0] + (flip_length - ones) * (loop_size[0] - loop_skip) + loop_entry[0]))
    local call=$((function_size - loop_size[0] + scan))
    read_loops flip_branch run_the_test
    local predicted=$((repeats * (loop_size[0] + call) + loop_entry[0]))
    expect_window "flip_branch ($ones '1' bytes of $flip_length)" "$(window_counts "$SUITE_OUT")" "$predicted" "${short_allowance[@]}"
}

# The matrix programs: each window holds the initialisation of the
# matrices (measured by board_probe init on the same board, first_init
# and later_init: the first call apart from the later ones, which no
# longer touch new pages) and one kernel, three loops of 1000 trips.
board_kernel_counts() {
    read_loops "$1" multiply_matrices
    naive=$(nest_count 1000 1000 1000)
    read_loops "$1" interchange
    interchanged=$(nest_count 1000 1000 1000)
}

# expect_windows PROGRAM PREDICTED... checks the program's windows in order.
expect_windows() {
    local program=$1 n=0 count
    shift
    local -a predicted=("$@") counted allowance
    read -ra allowance <<<"${matrix_allowance[$board_cpu]}"
    mapfile -t counted < <(window_counts "$SUITE_OUT")
    expect_eq "$program: windows counted" "${#predicted[@]}" "${#counted[@]}"
    for count in "${counted[@]}"; do
        n=$((n + 1))
        expect_window "$program window $n" "$count" "${predicted[n - 1]:-0}" "${allowance[@]}"
    done
}

check_grid_generic() {
    board_kernel_counts grid_generic
    expect_eq "grid_generic: exit status" 0 "$SUITE_STATUS"
    expect_shape "grid_generic: standard output" "$SUITE_OUT" < <({ run1; run2; } | report_shape)
    expect_empty "grid_generic: standard error" "$SUITE_ERR"
    expect_windows grid_generic $((first_init + naive)) $((later_init + naive))
}

check_grid_memory() {
    board_kernel_counts grid_memory
    expect_eq "grid_memory: exit status" 0 "$SUITE_STATUS"
    expect_shape "grid_memory: standard output" "$SUITE_OUT" < <(four_blocks "" | report_shape)
    expect_empty "grid_memory: standard error" "$SUITE_ERR"
    expect_windows grid_memory $((first_init + naive)) $((later_init + naive)) \
        $((later_init + interchanged)) $((later_init + interchanged))
}

check_grid_instr() {
    board_kernel_counts grid_instr
    expect_eq "grid_instr: exit status" 0 "$SUITE_STATUS"
    expect_shape "grid_instr: standard output" "$SUITE_OUT" < <(
        native_banner "Matrix Mult: Instruction events"
        instruction_report | report_shape
        native_banner "Interchange: Instruction events"
        instruction_report | report_shape)
    expect_empty "grid_instr: standard error" "$SUITE_ERR"
    expect_windows grid_instr $((first_init + naive)) $((later_init + interchanged))
}

# busy_sum opens no counters: its run on the board completes.
check_busy_sum() {
    expect_eq "busy_sum: exit status" 0 "$SUITE_STATUS"
    expect_empty "busy_sum: standard error" "$SUITE_ERR"
}

# ---- the cases ----

# job_result PROGRAM: the main job's run of PROGRAM (a copy, since the
# checks mask its clock lines) as SUITE_OUT, SUITE_ERR and SUITE_STATUS,
# and the kernel its board booted as the one a failed window names.
job_result() {
    mkdir -p "$SUITE_TMP/job"
    cp "$job_folder/$1.1.stdout" "$SUITE_TMP/job/$1.stdout"
    SUITE_OUT=$SUITE_TMP/job/$1.stdout
    SUITE_ERR=$job_folder/$1.1.stderr
    SUITE_STATUS=$(<"$job_folder/$1.1.status")
    board_kernel_file=$job_folder/$1.1.kernel.txt
}

# The main job's runs of the programs on this board, checked against the
# probe's counts and the loops of their disassembly, and the short
# programs' own runs, all in one boot of the board beside them.
case_main_job() {
    : "${MAIN_JOB:?MAIN_JOB must name the folder of the main job (board_main_job_test.sh)}"
    if [[ -f $MAIN_JOB/skipped ]]; then
        suite_skip "the main job's programs" "$(<"$MAIN_JOB/skipped")"
        return
    fi
    job_folder=$(<"$MAIN_JOB/folder")
    local program name libraries run n=0 matrices=0
    local -a here=() jobs=() runs=() words
    # Each of the suite's programs ran on the board the table names, and
    # those of this board are checked here.
    while read -r name _ libraries; do
        [[ ${main_job_board[$name]:-cortex-a72} == "$board_cpu" ]] || continue
        here+=("$name")
        [[ " $libraries " != *" matrix "* ]] || matrices=1
    done <"${SUITE_BIN%/programs}/suite_programs.txt"
    expect_eq "the main job's programs on the $board_cpu board" "${here[*]}" \
        "$(jq -r --arg board "$board_cpu" '[.runs[] | select(.board == $board) | .program] | join(" ")' \
            "$job_folder/results.json")"
    [[ $board_cpu != cortex-a72 ]] || expect_eq "the main job: exit status" 0 "$(<"$MAIN_JOB/status")"
    # The runner called the board's readings of 0 expected, once, before
    # the jobs, so the job ends without a word on the check.
    if [[ $board_cpu == cortex-a72 ]]; then
        expect_eq "the main job: the board's readings of 0 called expected, once" 1 \
            "$(grep -c '^suite_runner: these events that read 0 are expected on the emulated board: ' "$MAIN_JOB/stderr")"
        expect_eq "the main job: no closing word on the check" 0 "$(grep -c '^The pre-flight check ' "$MAIN_JOB/stdout")"
    fi

    # The probe's counts this board's programs need, and the short runs.
    ((matrices == 0)) || jobs+=("$BOARD_PROBE" init --)
    [[ " ${here[*]} " != *" flip_branch "* ]] || jobs+=("$BOARD_PROBE" ones "$flip_length" --)
    IFS=';' read -ra runs <<<"${own_runs[$board_cpu]}"
    for run in "${runs[@]}"; do
        read -ra words <<<"$run"
        jobs+=("${words[@]}" --)
    done
    # With the watch preloaded, as the runner runs the main job's programs:
    # the first initialisation's instructions depend on the libraries a
    # process loads (its first calls' lazy binding looks through each;
    # 60 to 70 more with the watch), and the short runs count the same
    # with it as without.
    board_boot --watch "${jobs[@]:0:${#jobs[@]}-1}"
    if ((matrices == 1)); then
        n=$((n + 1))
        board_result "$n" board_probe
        expect_eq "board_probe init: exit status" 0 "$SUITE_STATUS"
        read -r first_init later_init < <(sed -n 's/^init \([0-9]*\) \([0-9]*\)$/\1 \2/p' "$SUITE_OUT")
        [[ -n ${later_init-} ]] || { suite_fail "board_probe init: the initialisation's instructions"; suite_finish; }
    fi
    if [[ " ${jobs[*]} " == *" ones "* ]]; then
        n=$((n + 1))
        board_result "$n" board_probe
        expect_eq "board_probe ones: exit status" 0 "$SUITE_STATUS"
        ones=$(sed -n 's/^ones \([0-9]*\)$/\1/p' "$SUITE_OUT")
        [[ -n $ones ]] || { suite_fail "board_probe ones: the number of '1' bytes"; suite_finish; }
    fi
    for run in "${runs[@]}"; do
        n=$((n + 1))
        board_result "$n" "${run% *}"
        "check_${run% *}" "${run#* }"
    done

    for program in "${here[@]}"; do
        if ! declare -F "check_$program" >/dev/null; then
            suite_fail "$program: the main job's run has no check here (check_$program in board_test.sh)"
            continue
        fi
        job_result "$program"
        "check_$program" ${default_size[$program]:+"${default_size[$program]}"}
        # The runner read each window's instructions as counted whole: its
        # group alone on the counters all through the window.
        expect_eq "$program: the main job's instructions figures, each counted whole" \
            "$(window_counts "$SUITE_OUT" | sed 's/.*/whole/' | xargs)" \
            "$(jq -r --arg program "$program" \
                '[.figures[] | select(.program == $program and (.label | test("^Instructions( ret.d)?$"))) | .provenance] | join(" ")' \
                "$job_folder/results.json")"
    done
    board_kernel_file=
}

# The real kernel's refusal: an unprivileged user at perf_event_paranoid 3
# (Debian's default) may not open counters, so each program stops at its
# group's leader with the counter library's two lines.
case_refusals() {
    local program leader before n=0
    local -a names programs=()
    mapfile -t names < <(counter_programs)
    for program in "${names[@]}"; do programs+=("$program" --); done
    board_boot --user 1000 --paranoid 3 "${programs[@]}"
    for program in "${names[@]}"; do
        n=$((n + 1))
        before_open_entry "$program" || continue
        board_result "$n" "$program"
        expect_eq "$program as a user: exit status" 1 "$SUITE_STATUS"
        expect_file_eq "$program as a user: standard output" "$SUITE_OUT" < <("$before")
        expect_lines "$program as a user: standard error" "$SUITE_ERR" \
            "peAddLeader: Permission denied" "Error opening leader $leader"
    done
}

board_run_cases "$@"
suite_finish
