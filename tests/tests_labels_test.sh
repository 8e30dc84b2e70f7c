#!/usr/bin/env bash
# Usage: tests_labels_test.sh BUILD   (run by CTest in the build folder BUILD)
#
# Every entry of the build carries one of the labels unit, e2e, board or
# install, or a selection by label would pass it by without a word. Read
# from a copy of the build's test files, so the build's own log of its
# last run stays as it is; each entry without one of them is named.
set -euo pipefail
source "$(dirname "$0")/support/ctest_listing.sh"
build=${1:?usage: tests_labels_test.sh BUILD}
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
ctest_copy "$build" "$copy"

all=$(ctest_names "$copy" | wc -l)
unlabelled=$(ctest_names "$copy" -LE '^(unit|e2e|board|install)$')
if ((all == 0)); then
  echo "FAIL: the build lists no tests at all"
  exit 1
fi
if [[ -n $unlabelled ]]; then
  echo "FAIL: $(wc -l <<<"$unlabelled") of the $all entries carry none of unit, e2e, board and install:"
  sed 's/^/  /' <<<"$unlabelled"
  exit 1
fi
echo "ok: each of the $all entries carries unit, e2e, board or install"
