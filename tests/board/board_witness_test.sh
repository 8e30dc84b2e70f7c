#!/usr/bin/env bash
# Usage: board_witness_test.sh CASE...   (run by CTest in the Arm build, which
# sets SUITE_BIN, BOARD and BOARD_PROBE)
#
# The model's caches against a witness written by others: QEMU's own cache
# plugin (contrib/plugins/cache.c of Debian's qemu source, which
# scripts/setup.sh builds into the board's cache), loaded beside the model
# by board/board.sh --witness with the Cortex-A72's caches and LRU. Both
# count link_hop's shuffled chase at 16 KiB (fits the L1D), 256 KiB
# (overflows the L1D, fits the L2) and 2 MiB (overflows both): the model
# its counting window, the witness the whole board from boot to exit. A
# board without the model's plugin or the witness skips.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"

: "${BOARD_PROBE:?BOARD_PROBE must name the board_probe program}"

# The Cortex-A72 board alone: its model is the one held against the witness.
board_cases=("chase cortex-a72")

model_plugin=$(dirname "${SUITE_BIN%/programs}")/host/tools/liba72_model.so
witness=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}/qemu-plugin/libcache.so
if [[ ! -f $model_plugin ]]; then
    suite_skip "the witness" "no model plugin beside the Arm build: $model_plugin (the host build makes it)"
    suite_finish
fi
if [[ ! -f $witness ]]; then
    suite_skip "the witness" "no QEMU cache plugin at $witness (scripts/setup.sh builds it)"
    suite_finish
fi

# link_hop visits 2^28 records at every size, one load each.
hops=268435456
# The sizes, in records of 64 bytes, and the lines of each cache.
link_hop_sizes=(256 4096 32768)
declare -A cache_lines=([l1d]=512 [l2]=16384)

# The witness prints its totals at QEMU's exit, a heading and a line for
# the one core; its columns, which witness_totals reads by place.
witness_heading="core #, data accesses, data misses, dmiss rate, insn accesses, insn misses, imiss rate, l2 accesses, l2 misses, l2 miss rate"

# witness_totals LOG prints the witness's L1D misses, instructions and L2
# misses, or nothing when LOG holds no totals under the heading above.
witness_totals() {
    awk -v heading="$witness_heading" '$0 == heading { found = 1; next }
        found && $1 == "0" && NF == 10 { print $3, $5, $9; exit }' "$1"
}

# model_count FILE COUNTER prints the model's count of window 1.1.
model_count() {
    awk -v name="$2" '$1 == "window" && $2 == "1.1" {
        for (i = 3; i < NF; i += 2) if ($i == name) print $(i + 1) }' "$1"
}

# The runs: one boot each, side by side. "empty" is board_probe's empty
# window, whose boot does the others' work outside their windows (the boot,
# a process's start and end, the shutdown) but for the list and the chase.
run_names=(empty "${link_hop_sizes[@]/#/records_}")

# witness_boot NAME PROGRAM [ARGS...] boots a board with the model and the
# witness, its results in $SUITE_TMP/NAME and its status in NAME.status.
witness_boot() {
    local name=$1 status=0
    shift
    rm -rf "${SUITE_TMP:?}/$name"
    bash "$BOARD" --build "${SUITE_BIN%/programs}" --out "$SUITE_TMP/$name" --timeout 1500 --cpu "$board_cpu" \
        --model --witness "$@" >"$SUITE_TMP/$name.board_out" 2>"$SUITE_TMP/$name.board_err" || status=$?
    echo "$status" >"$SUITE_TMP/$name.status"
}

# The bound. Outside its window a run of link_hop does what the empty run
# does, and also builds its list, takes the kernel's ticks during the
# chase, and spreads as boots do: its instructions outside the window
# (the witness's total less the model's window) differ from the empty
# run's by D, which the test takes from the two runs. Each of those
# instructions is taken to change a cache's misses by one at most (they make 0.21
# to 0.34 data accesses each on this board, the witness's totals, and one
# that lands in the chase's set can cost the chase a miss per way once),
# and the contents the caches hold at the window's start and end, which
# differ between the runs and between the model and the witness, at most
# by the cache's lines at each edge. So the witness's misses less the
# empty run's, and the model's of the window, differ by at most
# D + 2 x lines; D must stay under 1/16 of the hops (0.06 a hop) for the
# bound to hold the figures to anything. Measured: D from 1.2 million (256
# records) to 10.7 million (32,768, whose list takes longest to build), the
# differences 860 to 131,000, 0.0005 a hop at most.
case_chase() {
    local name size status d_e i_e l2_e window n_e d i l2 n nonwindow level witness_misses model_misses
    local -a pids=()
    witness_boot empty "$BOARD_PROBE" window &
    pids+=($!)
    for size in "${link_hop_sizes[@]}"; do
        witness_boot "records_$size" link_hop "$size" &
        pids+=($!)
    done
    wait "${pids[@]}"
    for name in "${run_names[@]}"; do
        status=$(<"$SUITE_TMP/$name.status")
        case $status in
        0) ;;
        5)
            suite_skip "the board" "this machine cannot prepare the emulated board (board/board.sh --prepare says why)"
            suite_finish ;;
        *)
            suite_fail "$name: the board ran (board/board.sh exit status $status)"
            tail -n 5 "$SUITE_TMP/$name.board_err" | sed 's/^/  | /'
            suite_finish ;;
        esac
    done
    read -r d_e i_e l2_e < <(witness_totals "$SUITE_TMP/empty/plugin.log") || true
    window=$(model_count "$SUITE_TMP/empty/1.board_probe.model" instructions)
    if [[ -z $l2_e || -z $window ]]; then
        suite_fail "the empty run: the witness's totals and the model's window"
        return
    fi
    n_e=$((i_e - window))
    for size in "${link_hop_sizes[@]}"; do
        name=records_$size
        local label="link_hop $size ($((size / 16)) KiB)" record=$SUITE_TMP/$name/1.link_hop.model
        read -r d i l2 < <(witness_totals "$SUITE_TMP/$name/plugin.log") || true
        window=$(model_count "$record" instructions)
        if [[ -z $l2 || -z $window ]]; then
            suite_fail "$label: the witness's totals and the model's window"
            continue
        fi
        n=$((i - window))
        nonwindow=$((n > n_e ? n - n_e : n_e - n))
        if ((nonwindow * 16 > hops)); then
            suite_fail "$label: its instructions outside the window near the empty run's"
            echo "  $n against $n_e, $nonwindow apart, more than 1/16 of $hops"
            continue
        fi
        suite_pass "$label: instructions outside the window, $n against the empty run's $n_e"
        declare -A witness_count=([l1d]=$((d - d_e)) [l2]=$((l2 - l2_e)))
        declare -A model_counter=([l1d]=l1d_refill [l2]=l2_refill)
        for level in l1d l2; do
            witness_misses=${witness_count[$level]}
            model_misses=$(model_count "$record" "${model_counter[$level]}")
            local bound=$((nonwindow + 2 * cache_lines[$level])) gap
            gap=$((witness_misses - ${model_misses:-0}))
            gap=${gap#-}
            local figures
            figures=$(awk -v w="$witness_misses" -v m="${model_misses:-0}" -v h="$hops" \
                'BEGIN { printf "witness %.6f, model %.6f a hop", w / h, m / h }')
            if [[ -n $model_misses ]] && ((gap <= bound)); then
                suite_pass "$label: $level misses, $figures ($gap apart, allowed $bound)"
            else
                suite_fail "$label: $level misses, the model's and the witness's"
                echo "  $figures: witness $witness_misses, model ${model_misses:-none}, $gap apart, allowed $bound"
            fi
        done
    done
}

board_run_cases "$@"
suite_finish
