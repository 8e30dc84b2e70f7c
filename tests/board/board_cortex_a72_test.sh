#!/usr/bin/env bash
# Usage: board_cortex_a72_test.sh CASE...   (run by CTest in the Arm build,
# which sets SUITE_BIN, COUNTER_CHECK and BOARD)
#
# The Cortex-A72 board (board/board.sh --cpu cortex-a72): Debian's arm64
# kernel running the suite's 32-bit programs in compat mode, counting with
# its armv8 PMU driver. Cases:
#   compat  the pre-flight check's machine (--json): the processor's part
#           0xd08, the PMU device armv8_cortex_a72 with the two events QEMU
#           implements, the 64-bit kernel and its transparent huge pages
#           (always, with the huge zero page); link_hop 1024 with the watch
#           counts exactly what it counts under the Cortex-A15 board's
#           32-bit kernel (806,355,034 instructions on both), every counter
#           running its whole window; and grid_generic, whose generic
#           events this PMU does not have, refused at its first one
source "$(dirname "$0")/../support/e2e_lib.sh"
source "$(dirname "$0")/../support/board_lib.sh"
: "${COUNTER_CHECK:?COUNTER_CHECK must name the counter_check program}"

# json_machine KEY: the value of a key of the machine object of the check's
# JSON report, FILE, as the check prints it, one key a line.
json_machine() {
    awk -v key="    \"$1\": " '$0 == "  \"machine\": {" { inside = 1; next } inside && /^  [}]/ { exit }
        inside && index($0, key) == 1 { print substr($0, length(key) + 1) }' "$2"
}

# pmu_devices FILE: each PMU device of the report as "NAME type N", with its
# events' "NAME=CONFIG" after it.
pmu_devices() {
    awk '$0 == "    \"pmu_devices\": [" { inside = 1; next } inside && /^    \]/ { exit }
        !inside { next }
        /^      \{/ { line = ""; next }
        /^        "name": / { gsub(/[",]/, "", $2); line = $2; next }
        /^        "type": / { gsub(/,/, "", $2); line = line " type " $2; next }
        /^            "name": / { gsub(/[",]/, "", $2); event = $2; next }
        /^            "config": / { line = line " " event "=" $2; next }
        /^      \}/ { print line }' "$1"
}

case_compat() {
    local results=$SUITE_TMP/board check
    board_boot --cpu cortex-a15 link_hop 1024
    expect_eq "the Cortex-A15 board: link_hop's status" 0 "$(<"$results/1.link_hop.status")"
    cp "$results/1.link_hop.stdout" "$SUITE_TMP/cortex-a15.link_hop.stdout"

    board_boot --cpu cortex-a72 --watch "$COUNTER_CHECK" --json -- link_hop 1024 -- grid_generic
    # No program of the suite is ready on a board whose PMU counts only
    # instructions and cycles.
    expect_eq "the check: exit status" 1 "$(<"$results/1.counter_check.status")"
    check=$results/1.counter_check.stdout
    expect_eq "the check: the processor" '"Arm Cortex-A72 (implementer 0x41, part 0xd08)",' \
        "$(json_machine processor "$check")"
    expect_eq "the check: a Cortex-A72" "true," "$(json_machine cortex_a72 "$check")"
    # uname's machine, which a 32-bit process of a 64-bit kernel reads too.
    expect_eq "the check: the architecture" '"aarch64",' "$(json_machine architecture "$check")"
    if [[ $(json_machine kernel "$check") =~ ^\"[0-9.]+-[0-9]+-arm64\",$ ]]; then
        suite_pass "the check: Debian's arm64 kernel"
    else
        suite_fail "the check: Debian's arm64 kernel"
        echo "  got: $(json_machine kernel "$check")"
    fi
    # Debian's arm64 kernel gives huge pages everywhere and maps untouched
    # ones to the huge zero page, which stride_scan's walk then reads.
    expect_eq "the check: transparent huge pages" '"always",' "$(json_machine transparent_hugepage "$check")"
    expect_eq "the check: the huge zero page" "true," "$(json_machine thp_use_zero_page "$check")"
    if [[ $(json_machine thp_stride_scan "$check") == *"maps to the 2 MiB huge zero page"* ]]; then
        suite_pass "the check: stride_scan's walk reads the 2 MiB huge zero page"
    else
        suite_fail "the check: stride_scan's walk reads the 2 MiB huge zero page"
        echo "  got: $(json_machine thp_stride_scan "$check")"
    fi
    # The PMU device of the processor, and only the two events QEMU's PMU
    # implements: the cycles (0x11, 17) and the instructions retired (8).
    if grep -qxE 'armv8_cortex_a72 type [0-9]+ cpu_cycles=17 inst_retired=8' < <(pmu_devices "$check"); then
        suite_pass "the check: the PMU device armv8_cortex_a72, counting cycles and instructions"
    else
        suite_fail "the check: the PMU device armv8_cortex_a72, counting cycles and instructions"
        pmu_devices "$check" | sed 's/^/  | /'
    fi

    # The same 32-bit program counts the same instructions under either
    # kernel, the clock line aside (it follows the instructions, but is the
    # kernel's own accounting).
    expect_eq "link_hop: exit status" 0 "$(<"$results/2.link_hop.status")"
    expect_empty "link_hop: standard error" "$results/2.link_hop.stderr"
    mask_clock "$SUITE_TMP/cortex-a15.link_hop.stdout"
    cp "$results/2.link_hop.stdout" "$SUITE_TMP/cortex-a72.link_hop.stdout"
    mask_clock "$SUITE_TMP/cortex-a72.link_hop.stdout"
    expect_file_eq "link_hop: the counts of the Cortex-A15 board" "$SUITE_TMP/cortex-a72.link_hop.stdout" \
        <"$SUITE_TMP/cortex-a15.link_hop.stdout"
    expect_eq "link_hop: instructions, counted at all" 1 \
        "$(grep -cE '^Instructions: +[1-9][0-9]*$' "$results/2.link_hop.stdout")"
    # Each of the group's six counters ran its whole window.
    expect_record "link_hop's watch record" "$results/2.link_hop.watch" whole

    # The armv8 driver has no generic branches event for a PMU that does
    # not implement it, and says so when the group opens it.
    expect_eq "grid_generic: exit status" 1 "$(<"$results/3.grid_generic.status")"
    expect_empty "grid_generic: standard output" "$results/3.grid_generic.stdout"
    expect_lines "grid_generic: standard error" "$results/3.grid_generic.stderr" \
        "peAddEvent: No such file or directory" "Error opening event 2"
}

suite_cases "compat" "$@"
suite_finish
