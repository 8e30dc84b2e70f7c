#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/../support/board_lib.sh"   (after e2e_lib.sh, with
# BOARD naming scripts/board.sh and SUITE_BIN the Arm build's programs)
#
# board_boot PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]... (after board.sh's
# own options, if any) runs the programs on one board of the Arm build;
# results in $SUITE_TMP/board. A machine that cannot prepare a board skips
# the case; a board that fails fails it.
: "${BOARD:?BOARD must name scripts/board.sh}"

board_boot() {
    rm -rf "$SUITE_TMP/board"
    local status=0
    bash "$BOARD" --build "${SUITE_BIN%/programs}" --out "$SUITE_TMP/board" --timeout 1500 "$@" ||
        status=$?
    case $status in
    0 | 1) ;;
    5)
        suite_skip "the board" "this machine cannot prepare the emulated board (scripts/board.sh --prepare says why)"
        suite_finish ;;
    *)
        suite_fail "the board ran (scripts/board.sh exit status $status)"
        tail -n 20 "$SUITE_TMP/board/console.log" 2>/dev/null | sed 's/^/  | /'
        suite_finish ;;
    esac
}
