#!/usr/bin/env bash
# Usage: tests_names_test.sh SOURCE BUILD   (run by CTest in the build
# folder BUILD of the source tree SOURCE)
#
# The tests' names select modules: ctest -R <module> must select exactly
# that module's tests. The modules are the stems of the C++ sources of the
# module folders (counters/, programs/, tools/*/, perf_stand_in/,
# perf_watch/, model/) and of the board's shell files; each has its tests
# folder. Then
#   1. an entry whose name holds a module's name is registered in that
#      module's tests folder;
#   2. an entry of a module's tests folder holds the name of one of the
#      modules of its source folder; the folders of no module (machine_code,
#      install, docs, scripts) hold their own names, and the entries of
#      tests/CMakeLists.txt start with tests_.
# Each entry's folder is the one whose CMakeLists.txt registered it, read
# from a copy of the build's test files, so the build's own log of its last
# run stays as it is. Every violation is printed: the entry, the name it
# holds or lacks, and the folder it should be in.
set -euo pipefail
source "$(dirname "$0")/support/ctest_listing.sh"
source "$(dirname "$0")/support/source_modules.sh"
source_top=${1:?usage: tests_names_test.sh SOURCE BUILD}
build=${2:?usage: tests_names_test.sh SOURCE BUILD}
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

# module_folder[M]: M's tests folder; folder_modules[F]: the modules whose
# tests folder is F, ' ' between.
declare -A module_folder=() folder_modules=()
while read -r folder file; do
  [[ -e $file ]] || continue
  module=${file##*/}
  module=${module%.*}
  module_folder[$module]=$folder
  folder_modules[$folder]+="$module "
done < <(module_folders "$source_top")
if ((${#module_folder[@]} == 0)); then
  echo "FAIL: no module found under $source_top"
  exit 1
fi
# The folders of no module hold their own names.
for folder in machine_code install docs scripts; do
  folder_modules[tests/$folder]=$folder
done

ctest_copy "$build" "$copy"
violations=0
entries=0
violation() {
  echo "$1"
  violations=$((violations + 1))
}
while read -r folder name; do
  entries=$((entries + 1))
  for module in "${!module_folder[@]}"; do
    if [[ $name == *"$module"* && $folder != "${module_folder[$module]}" ]]; then
      violation "$name (registered in $folder) holds the module name $module: it belongs in ${module_folder[$module]}"
    fi
  done
  if [[ $folder == tests ]]; then
    [[ $name == tests_* ]] || violation "$name (registered in tests) does not start with tests_"
  elif [[ -n ${folder_modules[$folder]-} ]]; then
    held=
    for module in ${folder_modules[$folder]}; do
      [[ $name != *"$module"* ]] || held=$module
    done
    [[ -n $held ]] || violation "$name (registered in $folder) holds none of its folder's names: ${folder_modules[$folder]% }"
  else
    violation "$name is registered in $folder, which is no module's tests folder"
  fi
done < <(ctest_names_by_folder "$copy" "$source_top")

if ((entries == 0)); then
  echo "FAIL: the build lists no tests at all"
  exit 1
fi
if ((violations > 0)); then
  echo "FAIL: $violations violations among the $entries entries"
  exit 1
fi
echo "ok: the $entries entries are named for their modules and registered in their tests folders"
