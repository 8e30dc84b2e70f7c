#!/usr/bin/env bash
# Usage: scripts/check_scripts.sh
# Checks every shell script of the project with shellcheck, following the
# scripts they source, under the project's settings in .shellcheckrc; fails,
# naming each finding, when one is found.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/script_help.sh"
script_takes_no_arguments "$0" "usage: scripts/check_scripts.sh" "$@"

"$top/scripts/setup.sh"
cd "$top"
mapfile -d '' scripts < <(git ls-files -z -- '*.sh')
shellcheck -x "${scripts[@]}"
