#!/usr/bin/env bash
# Usage: source "$(dirname "$0")/support/ctest_listing.sh"
#
# Lists a build's CTest entries without touching the build: ctest, even
# with -N, rewrites the build's Testing/Temporary/LastTest.log, which holds
# the output of the build's last run. So the build's CTestTestfile.cmake
# files are copied, at the same paths, into a scratch folder, and ctest
# lists them there (the files name the tests' commands and the discovered
# tests' files by their full paths, which the copies read in place). CTEST
# names the build's ctest, which is the one on PATH where it is not set.
set -euo pipefail
CTEST=${CTEST:-ctest}

# ctest_copy BUILD DEST copies BUILD's CTestTestfile.cmake files into DEST.
ctest_copy() {
  mkdir -p "$2"
  (cd "$1" && find . -path ./Testing -prune -o -name CTestTestfile.cmake -print0 |
    xargs -0 -r cp --parents -t "$2")
}

# ctest_names DIR [CTEST_ARGS...] prints the names of the entries ctest
# lists in DIR (a copy), one a line.
ctest_names() {
  local dir=$1
  shift
  "$CTEST" --test-dir "$dir" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p'
}

# ctest_names_by_folder COPY SOURCE prints, for every folder of the copy's
# build, each entry that folder's CMakeLists.txt registered, as "FOLDER
# NAME", FOLDER being the source folder relative to SOURCE ("." for the
# top). Each folder's file is listed alone, without the folders below it.
ctest_names_by_folder() {
  local copy=$1 source=$2 file folder alone name
  alone=$(mktemp -d)
  while IFS= read -r -d '' file; do
    folder=$(sed -n 's/^# Source directory: //p' "$file")
    if [[ $folder == "$source" ]]; then
      folder=.
    else
      folder=${folder#"$source"/}
    fi
    sed '/^subdirs(/d' "$file" >"$alone/CTestTestfile.cmake"
    while IFS= read -r name; do
      printf '%s %s\n' "$folder" "$name"
    done < <(ctest_names "$alone")
    rm -rf "$alone/Testing"
  done < <(find "$copy" -name CTestTestfile.cmake -print0)
  rm -rf "$alone"
}
