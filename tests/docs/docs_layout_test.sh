#!/usr/bin/env bash
# Usage: docs_layout_test.sh SOURCE
#
# docs/developing.md's layout table, against the source tree: every
# module (the stems of the module folders' C++ sources and of the board's
# shell files, as tests/support/source_modules.sh finds them) is named in
# it in backquotes (`name`, `name.cpp`, `name.sh`), and every folder of
# tests/ in its tests row (`name/`). A module or a tests folder added
# without its words in the table fails here, naming it.
set -euo pipefail
source "$(dirname "$0")/../support/source_modules.sh"
source_top=${1:?usage: docs_layout_test.sh SOURCE}
page=$source_top/docs/developing.md

# The table: the lines of the Layout section that start with "|".
table=$(awk '/^## / { inside = $0 == "## Layout" } inside && /^\|/' "$page")
if [[ -z $table ]]; then
  echo "FAIL: $page has no layout table under \"## Layout\""
  exit 1
fi
# named WORDS: the backquoted words of WORDS, one a line, with their
# extension and a folder's slash taken off.
named() {
  # The backquotes are Markdown's, literal in the pattern.
  # shellcheck disable=SC2016
  grep -o '`[^`]*`' <<<"$1" | tr -d '`' | sed -e 's#/$##' -e 's#\.\(cpp\|h\|sh\|txt\)$##'
}
declare -A in_table=() in_tests_row=()
while read -r word; do in_table[$word]=1; done < <(named "$table")
# shellcheck disable=SC2016 # the row's name in Markdown's backquotes
while read -r word; do in_tests_row[$word]=1; done < <(named "$(grep '^| `tests/`' <<<"$table")")

missing=0
while read -r folder file; do
  module=${file##*/}
  module=${module%.*}
  if [[ -z ${in_table[$module]-} ]]; then
    echo "FAIL: the layout table does not name the module $module (${file#"$source_top"/})"
    missing=$((missing + 1))
  fi
done < <(module_folders "$source_top")
for dir in "$source_top"/tests/*/; do
  folder=${dir%/}
  folder=${folder##*/}
  if [[ -z ${in_tests_row[$folder]-} ]]; then
    echo "FAIL: the layout table's tests row does not name the folder tests/$folder/"
    missing=$((missing + 1))
  fi
done
((missing == 0)) || exit 1
echo "ok: the layout table names every module and every tests folder"
