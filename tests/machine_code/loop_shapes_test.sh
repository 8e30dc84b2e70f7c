#!/usr/bin/env bash
# Usage: loop_shapes_test.sh OBJDUMP TABLE PROGRAMS_FOLDER
#
# Disassembles the built programs that TABLE names and checks each measured
# loop against the table's instructions (see loop_shapes.awk for the
# table's form): that the loop is still there, has its steps in order, and
# holds nothing that the table rules out.
set -euo pipefail
usage="usage: loop_shapes_test.sh OBJDUMP TABLE PROGRAMS_FOLDER"
objdump=${1:?$usage}
table=${2:?$usage}
bin=${3:?$usage}

dis=$(mktemp -d)
trap 'rm -rf "$dis"' EXIT

# The programs named on the table's "in" lines.
programs=$(awk -F '  +' '$1 ~ /^in$/ { gsub(/,/, " ", $2); print $2 }' "$table" | tr ' ' '\n' | sort -u)
for program in $programs; do
    "$objdump" -d -C --no-show-raw-insn "$bin/$program" >"$dis/$program.dis"
done
awk -v dis="$dis" -f "$(dirname "$0")/loop_shapes.awk" "$table"
