#!/usr/bin/env bash
# Usage: scripts/check_scripts.sh
# Checks every shell script of the project with shellcheck, following the
# scripts they source, under the project's settings in .shellcheckrc; fails,
# naming each finding, when one is found.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
(($# == 0)) || { echo "usage: scripts/check_scripts.sh" >&2; exit 2; }

"$top/scripts/setup.sh"
cd "$top"
mapfile -d '' scripts < <(git ls-files -z -- '*.sh')
shellcheck -x "${scripts[@]}"
