#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/tree_lock.sh"; hold_tree_lock SCRIPT
#
# The suite's scripts configure, build and test in the tree's build folder,
# so two runs in one tree would tear each other's builds apart. A run holds
# a lock on build/.lock until it ends; a second run says that it waits, and
# waits. The scripts a run calls inherit the lock and do not take it again.
hold_tree_lock() {
    [[ -z ${SUITE_TREE_LOCK-} ]] || return 0
    local top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    mkdir -p "$top/build"
    exec 8>"$top/build/.lock"
    if ! flock -n 8; then
        echo "$1: another run of the suite's scripts is using $top/build; waiting for it to end" >&2
        flock 8
    fi
    export SUITE_TREE_LOCK=$top/build/.lock
}
