#!/usr/bin/env bash
# Usage: board_model_test.sh CASE...   (run by CTest in the Arm build, which
# sets SUITE_BIN, SUITE_OBJDUMP, BOARD and BOARD_PROBE)
#
# The Cortex-A72 model beside the board (board/board.sh --model): its
# figures of each counting window, N.PROGRAM.model, against what the
# programs' loops make them. Each prediction is worked out from the loop
# (the programs' sources and disassembly) and the model's geometry
# (docs/model.md): the L1D 32 KiB of 2 ways, the L2 1 MiB of 16
# ways, 64-byte lines, true LRU, physical addresses; the L1D TLB 32 entries
# of 4 KiB pages; 2-bit counters by address. The allowances say what the
# program's placement in memory leaves open. The walk's and the products'
# predictions are of the caches alone, with the model's prefetcher off;
# strided holds stride_scan's walk with it on, and chase link_hop's
# shuffled chase with it on, as it is by default (it never follows one).
# A board without the host build's plugin beside the Arm build skips every
# case.
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
source "$(dirname "$0")/../support/board_loops.sh"

: "${BOARD_PROBE:?BOARD_PROBE must name the board_probe program}"

# ---- the cases and their boards ----
# window runs on both boards, since each kernel counts the windows the
# model counts; the caches' cases need the board whose pages they are
# about (stride_scan: the Cortex-A15's 4 KiB zero page against the
# Cortex-A72's huge one) or, where placement does not matter, the suite's
# main board alone.
board_cases=(
    "window cortex-a15 cortex-a72"
    "chase cortex-a72"
    "walk cortex-a15 cortex-a72"
    "flips cortex-a72"
    "products cortex-a72"
    "strided cortex-a72"
)

model_plugin=$(dirname "${SUITE_BIN%/programs}")/host/tools/liba72_model.so
if [[ ! -f $model_plugin ]]; then
    suite_skip "the model" "no model plugin beside the Arm build: $model_plugin (the host build makes it)"
    suite_finish
fi

# ---- the records ----

# model_count FILE WINDOW COUNTER prints the model's count of a window.
model_count() {
    awk -v window="$2" -v name="$3" '$1 == "window" && $2 == window {
        for (i = 3; i < NF; i += 2) if ($i == name) print $(i + 1) }' "$1"
}

# record_windows FILE prints the windows of a watch or model record, G.W
# one a line in the record's order, each once.
record_windows() {
    awk '$1 == "window" && !seen[$2]++ { print $2 }' "$1"
}

# job_ran N NAME checks that the board's Nth job, NAME, exited 0, and sets
# model to its model record.
job_ran() {
    model=$SUITE_TMP/board/$1.$2.model
    expect_eq "$2 (job $1): exit status" 0 "$(<"$SUITE_TMP/board/$1.$2.status")"
    [[ -s $model ]] || suite_fail "$2 (job $1): a model record"
}

# expect_between LABEL VALUE LOW HIGH [NOTE] checks LOW <= VALUE <= HIGH
# (integers), a failure shown with the NOTE.
expect_between() {
    if [[ $2 =~ ^[0-9]+$ ]] && (($2 >= $3 && $2 <= $4)); then
        suite_pass "$1: $2 (allowed $3 to $4)"
    else
        suite_fail "$1"
        echo "  got ${2:-nothing}, allowed $3 to $4${5:+ ($5)}"
    fi
}

# calc EXPRESSION prints awk's value of it, to 12 digits.
calc() {
    awk "BEGIN { printf \"%.12g\", $1 }"
}

# expect_per LABEL COUNT PER LOW HIGH checks that COUNT / PER lies LOW to
# HIGH (decimals), and shows it.
expect_per() {
    if [[ ! $2 =~ ^[0-9]+$ ]]; then
        suite_fail "$1: a modelled count"
        return
    fi
    local ratio
    ratio=$(calc "$2 / $3")
    if awk -v c="$2" -v p="$3" -v low="$4" -v high="$5" 'BEGIN { exit !(c / p >= low && c / p <= high) }'; then
        suite_pass "$1: $2, $(printf '%.5g' "$ratio") each (allowed $4 to $5)"
    else
        suite_fail "$1"
        echo "  got $2 of $3, $ratio each, allowed $4 to $5"
    fi
}

# ---- window: the model counts the kernel's windows ----

# The model counts from the watch's mark before the enable request to its
# mark after the disable, the kernel from the enable to the disable: the
# model's count of a window is the kernel's plus the marks' own path, the
# same instructions in every window, 172 on both boards (link_hop,
# stride_scan, an empty window and a second group alike). After the
# disable, before its mark, the watch looks the group's leader up in its
# table, which tries the slot it found last (the enable's) first, so that
# lookup costs the same whatever the group; were it a search from the
# first slot, a later group's window would hold more by the earlier
# groups' counters, and the second group of board_probe init fails here.
marks_path=172
# On the Cortex-A15 board the armmp kernel turns the VFP off at each switch
# of task, and the first VFP instruction after it traps and counts one
# instruction more, which the model does not see (board_test.sh measures
# it): a window that uses the VFP may count up to vfp_traps fewer on the
# model's side. board_probe init's two windows of 215 million instructions
# each took 3 and 4 traps; 32 allows one switch every 7 million
# instructions, and any instruction the model drops or doubles in a
# window without VFP still fails.
declare -A vfp_traps=([cortex-a15]=32 [cortex-a72]=0)
# The traps were measured under Debian's 6.1.0-59 kernels (board_lib.sh's
# measured_kernel), the marks' path, the watch's own code that no kernel
# changes, under 6.1.0-61. A window that fails names that kernel and the
# one the board booted.

# kernel_counts N NAME prints the kernel's instructions of each window of
# job N, in the order the program counted them.
kernel_counts() {
    local out=$SUITE_TMP/board/$1.$2.stdout
    case $2 in
    board_probe) sed -nE 's/^(window|init) //p' "$out" | tr ' ' '\n' ;;
    *) sed -nE 's/^Instructions: +([0-9]+)$/\1/p' "$out" ;;
    esac
}

# expect_windows_paired N NAME VFP checks job N's model record against its
# watch record: the same windows G.W in the same order, each counting the
# kernel's instructions plus the marks' path (less up to the board's VFP
# traps where VFP is yes).
expect_windows_paired() {
    local watch=$SUITE_TMP/board/$1.$2.watch n=0 window predicted low kernels
    local -a watched modelled counted
    job_ran "$1" "$2"
    kernels=$(measured_under "${board_cpu-}")
    mapfile -t watched < <(record_windows "$watch")
    mapfile -t modelled < <(record_windows "$model")
    mapfile -t counted < <(kernel_counts "$1" "$2")
    expect_eq "$2 (job $1): the model's windows are the watch's" "${watched[*]}" "${modelled[*]}"
    expect_eq "$2 (job $1): a kernel's count for each window" "${#watched[@]}" "${#counted[@]}"
    for window in "${watched[@]}"; do
        predicted=$((${counted[n]:-0} + marks_path))
        low=$predicted
        [[ $3 != yes ]] || low=$((predicted - vfp_traps[$board_cpu]))
        expect_between "$2 (job $1) window $window: the model's instructions, the kernel's ${counted[n]:-?} + $marks_path" \
            "$(model_count "$model" "$window" instructions)" "$low" "$predicted" "$kernels"
        n=$((n + 1))
    done
}

# link_hop and stride_scan use no VFP; board_probe window opens one empty
# window and board_probe init two groups of one window each, the second
# with the first group still open, around the matrices' fill (VFP).
case_window() {
    board_boot --model link_hop 1024 -- stride_scan 1000 -- "$BOARD_PROBE" window -- "$BOARD_PROBE" init
    expect_windows_paired 1 link_hop no
    expect_windows_paired 2 stride_scan no
    expect_windows_paired 3 board_probe no
    expect_windows_paired 4 board_probe yes
}

# ---- chase: link_hop, the caches and the TLB under a shuffled cycle ----

# Every size visits 2^28 records in all (the program's total_visits), one
# load of the record's link each, in the same shuffled order every pass:
# a cycle, so under LRU a set of W ways holding more than W of the list's
# lines misses at every visit, and one holding W or fewer never after the
# first. The records start at malloc's offset, one line each (the link is
# the record's first word), on the pages the kernel gives the process; the
# caches are indexed by physical address, so which set a line falls in is
# its offset in the page and the page's colour (the L1D's 16 KiB way holds
# 4 pages' worth, the L2's 64 KiB way 16). Below, "outside" is the
# window's accesses beyond the chase (l1d_access less the 2^28 loads:
# the library's and the marks' path, 178 measured), each of which may
# refill a line once.
hops=268435456
# The sizes: N records of 64 bytes.
#   128    8 KiB: fits the L1D whatever the pages' colours (three pages, the
#          two partial ones covering complementary offsets, so at most two
#          of its lines in a set): no refill after the lines' first visit,
#          and initialize has just written them all: at most N + outside
#          refills of the L1D and of the L2 (measured 39 and 6).
#   4096   256 KiB, 65 pages: 8 times the L1D, so every set holds about
#          16 of its lines, refilled at every visit: at least 0.95 a hop
#          (a colour holding two or fewer of the 65 pages would keep 2/65 of
#          the list; measured 1.0000). The L2 holds it: 4 pages of each
#          colour on average, and a set overflows only with more than 16 of
#          the 65 in one colour: at most N + outside L2 refills (measured 6).
#   65536  4 MiB, four times the L2: about 64 of its lines in every set of
#          either cache, so both refill at every visit: at least 0.98 a hop
#          (measured 1.0000 for both).
# The TLB, 32 entries, LRU, by 4 KiB virtual pages: a list on P pages
# visits them in an order close to independent uniform draws, under which
# LRU keeps the page of a visit with chance 32/P: 1 - 32/P refills a hop,
# within 0.02 (the fixed cycle and the two partial end pages shift it, the
# more the closer P is to 32: 4096 records measured 0.5168 against 0.5077,
# 8192 0.7548 against 0.7519, 65536 0.9696 against 0.9688), P = N/64 + 1
# with malloc's offset. 128 records' 3 pages
# fit: at most P + outside refills.
# Mispredicts: the chase's loop exits once a pass (its counter, saturated
# taken, falls to weakly taken and predicts the next pass's first step
# right), so passes = 2^28 / N, and the window's edges add a few (4 to 7
# measured): passes to passes + 64.
# The sizes' bounds per hop, by counter and size; the others' is their
# lines' first visits.
declare -A per_hop=(["l1d_refill 4096"]="0.95 1" ["l1d_refill 65536"]="0.98 1" ["l2_refill 65536"]="0.98 1")
link_hop_sizes=(128 4096 65536)

case_chase() {
    local -a jobs=()
    local size n=0 outside pages passes tlb counter count
    for size in "${link_hop_sizes[@]}"; do jobs+=(link_hop "$size" --); done
    board_boot --model "${jobs[@]:0:${#jobs[@]}-1}"
    for size in "${link_hop_sizes[@]}"; do
        n=$((n + 1))
        job_ran "$n" link_hop
        local label="link_hop $size" low high
        outside=$(($(model_count "$model" 1.1 l1d_access) - hops))
        for counter in l1d_refill l2_refill; do
            count=$(model_count "$model" 1.1 "$counter")
            if [[ -n ${per_hop["$counter $size"]:-} ]]; then
                read -r low high <<<"${per_hop["$counter $size"]}"
                expect_per "$label: $counter per hop" "$count" "$hops" "$low" "$(calc "$high + $outside / $hops")"
            else
                expect_between "$label: $counter, its lines' first visits at most" "$count" 0 $((size + outside))
            fi
        done
        pages=$((size / 64 + 1))
        tlb=$(model_count "$model" 1.1 l1d_tlb_refill)
        if ((pages <= 32)); then
            expect_between "$label: L1D TLB refills, $pages pages that fit" "$tlb" 0 $((pages + outside))
        else
            expect_per "$label: L1D TLB refills per hop, 1 - 32/$pages" "$tlb" "$hops" \
                "$(calc "1 - 32 / $pages - 0.02")" "$(calc "1 - 32 / $pages + 0.02")"
        fi
        passes=$((hops / size))
        expect_between "$label: mispredicts, one per pass ($passes)" \
            "$(model_count "$model" 1.1 branch_mispredicts)" "$passes" $((passes + 64))
    done
}

# ---- walk: stride_scan, the zero pages under a strided walk ----

# stride_scan S: 128 passes of S byte loads at a stride of 128 bytes from
# the start of its 1 GiB array, never written, so every page of it is the
# kernel's zero page. "outside" is the window's accesses beyond the walk's
# 128 S loads (183 measured), each of which may refill a line or a TLB
# entry once.
#   The L1D TLB maps virtual pages: a pass walks P pages in order, P from
#   the array's offset in its page (the symbol table: PIE moves it by whole
#   pages) and S; more than 32 of them, and LRU refills each at every pass:
#   128 P to 128 P + outside; 32 or fewer stay: at most P + outside.
#   The Cortex-A15 board (armmp, no huge pages): every page is the one
#   4 KiB zero page, whose 32 lines at a stride of 128 bytes fall in 32
#   sets of the L1D and stay there: at most 32 + outside refills, whatever
#   S is (measured 68 for 1000 steps, 64 for 819,200).
#   The Cortex-A72 board (arm64, transparent huge pages): beyond the first
#   2 MiB boundary inside the array's mapping the pages are the huge zero
#   page, 2 MiB of distinct physical lines repeated every 2 MiB, and below
#   it (up to 2 MiB, 16,384 steps, wherever the random base puts it) the
#   4 KiB one. The huge part's lines cycle through the caches' sets in the
#   same order every 2 MiB: 128 of the L1D's 256 sets, 32 lines each, for 2
#   ways, and 512 of the L2's 1024, 32 lines each, for 16, so LRU refills
#   each at every visit but for the lines a cache still holds when the next
#   pass comes back (256 in the L1D, 8,192 in the L2 at most). So per load
#   at least 1 - (16384 + 256) / S refills of the L1D and
#   1 - (16384 + 8192) / S of the L2, at most 1 + outside / 128 S (819,200
#   steps, 100 MiB: measured 0.9995 for both). Fewer steps would leave
#   the prediction to the random base.
declare -A stride_steps=([cortex-a15]="1000 819200" [cortex-a72]="819200")

case_walk() {
    local -a steps jobs=()
    local s n=0 offset loads outside pages tlb
    read -ra steps <<<"${stride_steps[$board_cpu]}"
    for s in "${steps[@]}"; do jobs+=(stride_scan "$s" --); done
    board_boot --model --model-prefetch off "${jobs[@]:0:${#jobs[@]}-1}"
    offset=$("$SUITE_OBJDUMP" -t -C "$SUITE_BIN/stride_scan" | awk '$NF == "array" && $4 == ".bss" { print $1 }')
    [[ -n $offset ]] || { suite_fail "stride_scan: its array in the symbol table"; return; }
    offset=$((16#$offset % 4096))
    for s in "${steps[@]}"; do
        n=$((n + 1))
        job_ran "$n" stride_scan
        local label="stride_scan $s"
        loads=$((128 * s))
        outside=$(($(model_count "$model" 1.1 l1d_access) - loads))
        pages=$(((offset + (s - 1) * 128) / 4096 + 1))
        tlb=$(model_count "$model" 1.1 l1d_tlb_refill)
        if ((pages <= 32)); then
            expect_between "$label: L1D TLB refills, $pages pages that fit" "$tlb" 0 $((pages + outside))
        else
            expect_between "$label: L1D TLB refills, 128 passes of $pages pages" "$tlb" $((128 * pages)) \
                $((128 * pages + outside))
        fi
        if [[ $board_cpu == cortex-a15 ]]; then
            expect_between "$label: L1D refills, the zero page's 32 lines" "$(model_count "$model" 1.1 l1d_refill)" 0 \
                $((32 + outside))
            continue
        fi
        local high
        high=$(calc "1 + $outside / $loads")
        expect_per "$label: L1D refills per load" "$(model_count "$model" 1.1 l1d_refill)" "$loads" \
            "$(calc "1 - (16384 + 256) / $s")" "$high"
        expect_per "$label: L2 refills per load" "$(model_count "$model" 1.1 l2_refill)" "$loads" \
            "$(calc "1 - (16384 + 8192) / $s")" "$high"
    done
}

# ---- strided: stride_scan's walk with the prefetcher on ----

# stride_scan S as in walk, on the Cortex-A72 board, with the model's
# prefetcher on (its default). Each 4 KiB page of the huge zero page takes
# 32 of the walk's steps, two lines apart, a stride within the detector's
# reach: its stream trains on the page's first three misses and prefetches
# the rest of its lines, into the L1D and the L2, before the walk reaches
# them; no stream outlives the 512 pages between two visits of a page. So
# 3/32 of those steps refill either cache, and the others' lines come as
# prefetches. Against that: the steps on the 4 KiB zero page (up to 16,384
# a pass, as in walk), which stay in the L1D, and the lines a cache still
# holds from the pass before (256 in the L1D, 8,192 in the L2 at most, as
# in walk), each one refill or prefetch the fewer, a pass; and at most 3
# more refills for each pass's partial first and last pages, 12 lines
# prefetched past its end (4 strides into the L1D, 8 more into the L2),
# the zero page's 32 lines and their prefetches on the first pass, and the
# window's outside accesses (as in walk).
case_strided() {
    local s=819200 loads outside cache held refills prefetched
    board_boot --model stride_scan "$s"
    job_ran 1 stride_scan
    loads=$((128 * s))
    outside=$(($(model_count "$model" 1.1 l1d_access) - loads))
    for cache in l1d:256 l2:8192; do
        held=${cache#*:}
        cache=${cache%%:*}
        refills=$(model_count "$model" 1.1 "${cache}_refill")
        prefetched=$(model_count "$model" 1.1 "${cache}_prefetch")
        expect_per "stride_scan $s, prefetching: $cache refills per load, 3/32 of the huge page's steps" \
            "$refills" "$loads" "$(calc "3 / 32 * (1 - 16384 / $s) - $held / $s")" \
            "$(calc "3 / 32 + (128 * 6 + 32 + $outside) / $loads")"
        expect_per "stride_scan $s, prefetching: $cache lines prefetched per load, 29/32 of the huge page's steps" \
            "$prefetched" "$loads" "$(calc "29 / 32 * (1 - 16384 / $s) - $held / $s - 3 * 128 * 2 / $loads")" \
            "$(calc "29 / 32 + (128 * 12 + 64) / $loads")"
    done
}

# ---- flips: flip_branch, a branch on random data ----

# flip_branch's own scan (test_loop, the same source and level, linked into
# board_probe), shorter than the program's 200 scans of 20,000,000 bytes,
# which take ten minutes beside the model for the same figure: REPEATS
# scans of LENGTH bytes of its fill, '1' or '0' from rand's low bit. Per
# byte one branch on the byte (bne over the count's increment) and the
# loop's closing bgt. The predictor's 2-bit counter for the byte's branch
# sees outcomes it cannot foresee, so whatever its state its guess is
# wrong half the time: 0.5 a byte, within 0.01 (the fill repeats in every
# scan, so the spread is one scan's: about 700 of 2,000,000, and rand's low
# bit is not a perfect coin; the program's full run measured 0.49984).
# The closing branch, taken but once a scan, mispredicts only at the exit
# (its counter saturated taken), and run_the_test's own loop once at its
# end: REPEATS + 1 beside the window's edges (4 in an empty window).
flip_length=2000000
flip_repeats=20

case_flips() {
    board_boot --model "$BOARD_PROBE" flip "$flip_length" "$flip_repeats"
    job_ran 1 board_probe
    local bytes=$((flip_length * flip_repeats)) mispredicts
    mispredicts=$(model_count "$model" 1.1 branch_mispredicts)
    [[ -n $mispredicts ]] || { suite_fail "flip_branch's scan: the model's mispredicts"; return; }
    expect_per "flip_branch's scan: mispredicts per byte, beyond the loops' $((flip_repeats + 1)) exits" \
        $((mispredicts - flip_repeats - 1)) "$bytes" 0.49 0.51
}

# ---- products: grid_memory, the naive product against the interchanged one ----

# grid_memory's kernels (matrix.cpp, the same module and level, linked into
# board_probe) on its 1000 x 1000 matrices of doubles, rows of 8000 bytes:
# each kernel's first rows, for grid_seconds of the board's clock (a
# second is 10^9 instructions: about 50 rows of the naive product, 31 of
# the interchanged one), since its whole product takes 10^9 inner steps,
# more than half an hour beside the model, for the same figures per step.
# The steps are the window's instructions over the nest's per row of i
# (its disassembly) times 10^6. Per inner step:
#   naive (i-j-k: R[i][j] += A[i][k] B[k][j]): B walked down column j, a
#     stride of a row, 1000 lines of B for a column, more than the L1D's
#     512: LRU refills each at every step (1 a step); A's row i, its
#     lines each once a column (its lines / 1000: 126 where the matrix
#     starts inside a line); R once a column. A column's lines stay in the
#     L2 for the 8 columns of a line, and the last column's for the next
#     row's first, so the L2 refills each line of B once a row of i, 8
#     MB / 64 B over 10^6 steps: 0.125. Every step's B is on a page of its
#     own, 1000 pages a column for 32 entries: 1 TLB refill a step.
#   interchanged (i-k-j: R[i][j] += A[i][k] B[k][j]): rows of B and R
#     walked; B's row k, its lines each once (once a row of i, as in the
#     L2), 0.125, R's row i stays in the L1D (a set sees R's line and one
#     line of B per k, and LRU keeps R's), A[i][k] stays: 0.125 in both
#     caches; the TLB refills each page of B once a row of i, 8 MB / 4 KiB
#     over 10^6 steps: 0.00195.
# Allowances: 0.005 each way for the caches (a step's share of the rows'
# edges and of R's and A's lines where they share a set with B's: 0.0008
# measured in the interchanged L1D), 0.01 above 1 for the naive TLB (A's
# and R's pages, 0.003 measured), and 0.0001 for the interchanged TLB.
# The L1D's figures above take the pages' colours (the frame's bits that
# index the 256 sets with the page offset's 64 lines) as running on with
# the addresses, as in the transparent huge pages B has lain in; where the
# frames the probe prints say otherwise, grid_placement widens the L1D's
# allowance by what they permit (and grid_moved by the lines of pages the
# kernel moved in the window), so a board whose kernel placed the pages
# elsewhere passes and a model that loses a line's set still fails. They
# also take the two lines every step reads besides the operands, the
# kernel's frame and its literal pool, to lie in two sets: the probe runs
# the kernel on a stack placed so (were they in one set, 1 placement in
# 256 of the process's own stack, the naive product measured 1.142 and
# the interchanged one 0.168).
grid_seconds=2
declare -A grid_kernel_function=([naive]=multiply_matrices [interchange]=interchange)
grid_kernels=(naive interchange)

# The probe prints where the matrices lay at the window's start and end,
# "frames start|end a|b|r ADDRESS BYTES FRAME...", a physical frame number
# for each page (0 where it saw none), and where its kernel's frame and
# the code it kept the frame clear of lay ("frames start frame|code ...").

# grid_awk PROGRAM STDOUT [awk -v ASSIGNMENTS...] runs PROGRAM's END over
# the frames of the probe's STDOUT: start[W, M] the address of M at W,
# frames[W, M, P] its Pth page's frame, set(W, M, V) the L1D set of the
# line at address V (the colour of its frame, the two lowest bits of its
# number, above the page offset's 64 lines), which sets missing where a
# frame is unknown.
grid_awk() {
    local program=$1 file=$2
    shift 2
    awk "$@" '
        function hex(text, i, value) {
            value = 0
            for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
            return value
        }
        function set(w, m, v, frame) {
            frame = frames[w, m, int(v / 4096) - int(start[w, m] / 4096)]
            if (frame == "" || frame == "0") missing = 1
            return (hex(frame) % 4) * 64 + int(v / 64) % 64
        }
        $1 == "frames" {
            start[$2, $3] = hex(substr($4, 3)); bytes[$2, $3] = $5
            for (i = 6; i <= NF; i++) frames[$2, $3, i - 6] = $i
        }
        END { '"$program"' }' "$file"
}

# grid_placement naive|interchange STDOUT ROWS A_LINES start|end prints how
# many L1D refills the matrices' frames at the window's start or end may
# take off the naive product's prediction or add to the interchanged
# one's, over its first ROWS rows of i, or nothing where a frame is
# unknown.
#   naive: B's lines of a column in a set holding at most 2 of them (no
#     more than its ways) may stay for the other columns of their line
#     (each line serves up to 8 columns), and a set holding at most one of
#     them leaves room for 2 or 1 of A's A_LINES lines, which then stay for
#     every column.
#   interchange: R's lines of a row that share a set with another of them
#     (two of its pages of one colour) are evicted by B's line passing
#     through that set, at most once a k each.
grid_placement() {
    grid_awk '
        w = when
        if (!((w, "b") in start) || !((w, "r") in start)) exit
        if (kernel == "naive") {
            for (j = 0; j < 1000; j++) {
                line = int((start[w, "b"] % 64 + 8 * j) / 64)
                if (!(line in columns)) first[line] = j
                columns[line]++
            }
            for (line in columns) {
                split("", held); small = 0; sets = 0; single = 0
                for (k = 0; k < 1000; k++) { of[k] = set(w, "b", start[w, "b"] + k * 8000 + 8 * first[line]); held[of[k]]++ }
                for (k = 0; k < 1000; k++) small += held[of[k]] <= 2
                for (s in held) { sets++; single += held[s] == 1 }
                room = 2 * (256 - sets) + single
                count += ((columns[line] - 1) * small + columns[line] * (room < a_lines ? room : a_lines)) * rows
            }
        } else {
            for (i = 0; i < rows; i++) {
                split("", held); n = 0
                for (line = int((start[w, "r"] + i * 8000) / 64); line <= int((start[w, "r"] + i * 8000 + 7999) / 64); line++) {
                    of[n] = set(w, "r", line * 64); held[of[n++]]++
                }
                for (l = 0; l < n; l++) count += (held[of[l]] >= 2) * 1000
            }
        }
        if (!missing) print count + 0' "$2" -v kernel="$1" -v rows="$3" -v a_lines="$4" -v when="$5"
}

# grid_moved STDOUT prints the lines of the matrices' pages that the kernel
# moved to another frame during the window (each refilled once more at
# most), or nothing where a frame is unknown.
grid_moved() {
    grid_awk '
        for (key in frames) {
            split(key, part, SUBSEP)
            if (part[1] != "start" || part[2] == "frame" || part[2] == "code") continue
            if (frames[key] == "0" || frames["end", part[2], part[3]] ~ /^0?$/) missing = 1
            moved += frames[key] != frames["end", part[2], part[3]]
        }
        if (!missing) print moved * 64' "$1"
}

# grid_frame_clear STDOUT prints "clear" where the line of the kernel's
# frame shares no L1D set with the lines of the code the probe names, each
# frame known.
grid_frame_clear() {
    grid_awk '
        frame = set("start", "frame", start["start", "frame"])
        code = start["start", "code"]
        for (line = code; line < code + bytes["start", "code"]; line += 64) shared += set("start", "code", line) == frame
        if (!missing && ("start", "code") in start && !shared) print "clear"' "$1"
}

# grid_expect LABEL COUNT STEPS PREDICTED BELOW ABOVE checks COUNT per step
# against PREDICTED, BELOW under to ABOVE over it.
grid_expect() {
    expect_per "$1 per step, $4 predicted" "$2" "$3" "$(calc "$4 - $5")" "$(calc "$4 + $6")"
}

case_products() {
    local kernel n=0 row steps out kernel_fn a a_lines code_bytes symbol rows before after moved placement
    local -a jobs=()
    for kernel in "${grid_kernels[@]}"; do jobs+=("$BOARD_PROBE" grid "$kernel" "$grid_seconds" --); done
    board_boot --model --model-prefetch off "${jobs[@]:0:${#jobs[@]}-1}"
    for kernel in "${grid_kernels[@]}"; do
        n=$((n + 1))
        job_ran "$n" board_probe
        out=$SUITE_TMP/board/$n.board_probe.stdout
        kernel_fn=${grid_kernel_function[$kernel]}
        # A's rows: 8000 bytes from its offset in a line.
        a=$(awk '$1 == "frames" && $2 == "start" && $3 == "a" { print $4 }' "$out")
        [[ $a =~ ^0x[0-9a-f]+$ ]] || { suite_fail "$kernel: A's address among the probe's frames"; continue; }
        a_lines=$(((a % 64 + 8000 + 63) / 64))
        # The probe keeps its kernel's frame clear of the sets of the code
        # it names, from a line's start: it must hold all of the kernel
        # (its address within a line and its size, from the symbol table).
        code_bytes=$(awk '$1 == "frames" && $2 == "start" && $3 == "code" { print $5 }' "$out")
        symbol=$("$SUITE_OBJDUMP" -t -C "$BOARD_PROBE" | awk -v f="$kernel_fn" '$NF == f && $4 == ".text" { print $1, $5 }')
        expect_eq "$kernel_fn: its code within the probe's ${code_bytes:-?} bytes" yes \
            "$( [[ $code_bytes =~ ^[0-9]+$ && $symbol =~ ^([0-9a-f]+)\ ([0-9a-f]+)$ ]] &&
                ((16#${BASH_REMATCH[1]} % 64 + 16#${BASH_REMATCH[2]} <= code_bytes)) && echo yes || echo "no: ${symbol:-no symbol}")"
        expect_eq "$kernel: the kernel's frame in no L1D set of its code" clear "$(grid_frame_clear "$out")"
        read_loops "$BOARD_PROBE" "$kernel_fn"
        row=$(nest_count 1 1000 1000)
        steps=$(awk -v i="$(model_count "$model" 1.1 instructions)" -v r="$row" 'BEGIN { printf "%.0f", i * 1e6 / r }')
        ((steps > 10000000)) || { suite_fail "$kernel: ten rows or more in the window ($steps steps)"; continue; }
        rows=$((steps / 1000000 + 1))
        before=$(grid_placement "$kernel" "$out" "$rows" "$a_lines" start)
        after=$(grid_placement "$kernel" "$out" "$rows" "$a_lines" end)
        moved=$(grid_moved "$out")
        [[ -n $before && -n $after && -n $moved ]] || { suite_fail "$kernel: the matrices' frames from the probe"; continue; }
        placement=$(calc "($before > $after ? $before : $after) / $steps")
        moved=$(calc "$moved / $steps")
        local label="$kernel ($steps steps)"
        if [[ $kernel == naive ]]; then
            grid_expect "$label: L1D refills" "$(model_count "$model" 1.1 l1d_refill)" "$steps" \
                "$(calc "1 + $a_lines / 1000")" "$(calc "0.005 + $placement")" "$(calc "0.005 + $moved")"
            grid_expect "$label: L1D TLB refills" "$(model_count "$model" 1.1 l1d_tlb_refill)" "$steps" 1 0 0.01
        else
            grid_expect "$label: L1D refills" "$(model_count "$model" 1.1 l1d_refill)" "$steps" 0.125 0.005 \
                "$(calc "0.005 + $placement + $moved")"
            grid_expect "$label: L1D TLB refills" "$(model_count "$model" 1.1 l1d_tlb_refill)" "$steps" \
                "$(calc "8000000 / 4096 / 1e6")" 0.0001 0.0001
        fi
        grid_expect "$label: L2 refills" "$(model_count "$model" 1.1 l2_refill)" "$steps" 0.125 0.005 0.005
    done
}

board_run_cases "$@"
suite_finish
