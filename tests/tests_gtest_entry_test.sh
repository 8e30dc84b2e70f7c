#!/usr/bin/env bash
# Usage: tests_gtest_entry_test.sh FIXTURE   (run by CTest, which sets
# SUITE_BIN, SUITE_STAND_IN and SUITE_EMULATOR)
#
# tests/support/gtest_entry.sh, which runs each GoogleTest binary of the Arm
# build as one CTest entry, over a binary of its own (FIXTURE) whose cases
# pass, skip, fail and crash: the exit status CTest reads, the failing and
# skipped cases named in what it shows, the silent passes left out.
source "$(dirname "$0")/support/e2e_lib.sh"
entry=$(dirname "$0")/support/gtest_entry.sh
fixture=${1:?usage: tests_gtest_entry_test.sh FIXTURE}
read -ra emulator <<<"$SUITE_EMULATOR"
# The crashing case leaves no core file behind.
ulimit -c 0

# expect_shown LABEL LINE checks that the entry's output holds the line.
expect_shown() {
  if grep -qxF -- "$2" "$SUITE_OUT"; then
    suite_pass "$1: shows '$2'"
  else
    suite_fail "$1: shows '$2'"
    sed 's/^/  | /' "$SUITE_OUT"
  fi
}

# expect_hidden LABEL TEXT checks that no line of the output starts with TEXT.
expect_hidden() {
  if grep -qF -- "$2" <(cut -c "1-${#2}" "$SUITE_OUT"); then
    suite_fail "$1: hides '$2'"
    sed 's/^/  | /' "$SUITE_OUT"
  else
    suite_pass "$1: hides '$2'"
  fi
}

# The cases run (the fixture's names, ':' between), the entry's exit status,
# then the lines it must show; a line starting with '-' must start no line.
rows=(
  "Passes:PassesAgain|0|[  PASSED  ] 2 tests.|-[ RUN      ]|-[       OK ]"
  "Passes:Skips|0|[  SKIPPED ] EntryFixture.Skips|the fixture's reason to skip|gtest_entry: 1 of the 2 cases that ran were skipped (named above), the others passed|-[ RUN      ] EntryFixture.Passes"
  "Skips|77|[  SKIPPED ] EntryFixture.Skips|gtest_entry: every case that ran (1) was skipped"
  "Passes:Fails:Skips|1|[  FAILED  ] EntryFixture.Fails| 1 FAILED TEST|the fixture's failure|[  SKIPPED ] EntryFixture.Skips|-[ RUN      ] EntryFixture.Passes|-gtest_entry: every case"
  "Passes:Crashes|134|[ RUN      ] EntryFixture.Crashes|gtest_entry: the binary ended with status 134 before its summary|-[ RUN      ] EntryFixture.Passes"
  "NoSuchCase|1|gtest_entry: no case ran"
)
for row in "${rows[@]}"; do
  IFS='|' read -ra fields <<<"$row"
  filter=EntryFixture.${fields[0]//:/:EntryFixture.}
  label=$filter
  suite_capture bash "$entry" "${emulator[@]}" "$fixture" "--gtest_filter=$filter"
  expect_eq "$label: exit status" "${fields[1]}" "$SUITE_STATUS"
  for line in "${fields[@]:2}"; do
    if [[ $line == -* ]]; then
      expect_hidden "$label" "${line#-}"
    else
      expect_shown "$label" "$line"
    fi
  done
done

suite_finish
