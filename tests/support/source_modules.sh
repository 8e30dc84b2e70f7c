#!/usr/bin/env bash
# Usage: source tests/support/source_modules.sh
#
# The suite's modules as its source tree holds them, for the checks that
# every module is named: the stems of the C++ sources of the module folders
# and of the board's shell files, each with the tests folder its tests are
# in.
# module_folders SOURCE prints "TESTS_FOLDER SOURCE_FILE" for every module's source.
module_folders() {
  local source_top=$1 file folder tool
  for file in "$source_top"/counters/*.cpp; do
    folder=${file##*/}
    echo "tests/${folder%.cpp} $file"
  done
  for folder in programs perf_stand_in perf_watch model; do
    for file in "$source_top/$folder"/*.cpp; do
      echo "tests/$folder $file"
    done
  done
  for file in "$source_top"/tools/*/*.cpp; do
    tool=${file%/*}
    tool=${tool##*/}
    case $tool in
    common) tool=tool_common ;;
    esac
    echo "tests/$tool $file"
  done
  for file in "$source_top"/board/*.sh; do echo "tests/board $file"; done
}

