#!/usr/bin/env bash
# Usage: scripts/format.sh [--check]
# Lays out every C and C++ source and header of the project with clang-format and
# the tree's .clang-format; with --check it changes nothing and fails,
# naming the files, when one is laid out otherwise.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/script_help.sh"
usage="usage: scripts/format.sh [--check]"
script_help_if_asked "$0" "$usage" "$@"
(($# <= 1)) || { echo "$usage" >&2; exit 2; }
check=0
case ${1-} in
"") ;;
--check) check=1 ;;
*) echo "$usage" >&2; exit 2 ;;
esac

"$top/scripts/setup.sh"
cd "$top"
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if ((check)); then
    clang-format --style=file --dry-run --Werror "${files[@]}"
else
    clang-format --style=file -i "${files[@]}"
fi
