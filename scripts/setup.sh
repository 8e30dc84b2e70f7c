#!/usr/bin/env bash
# Usage: scripts/setup.sh
# Makes sure the tools the build and the tests need are on this Debian
# machine: installs what is missing when run as root, otherwise names it.
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
script_takes_no_arguments "$0" "usage: scripts/setup.sh" "$@"

# command or file that shows a package is there, and the package that brings it
needs=(
  "cmake:cmake"
  "make:make"
  "objdump:binutils"
  "arm-linux-gnueabihf-objdump:binutils-arm-linux-gnueabihf"
  "g++:g++"
  "arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf"
  "qemu-arm:qemu-user"
  "localedef:libc-bin"
  "/usr/share/i18n/locales/de_DE:locales"
  "/usr/src/googletest/CMakeLists.txt:googletest"
  "clang-format:clang-format"
  "shellcheck:shellcheck"
  "/usr/include/nlohmann/json.hpp:nlohmann-json3-dev"
  "gnuplot:gnuplot-nox"
  "dpkg-shlibdeps:dpkg-dev"
  "pkg-config:pkgconf"
  "file:file"
  "groff:groff-base"
  "lexgrog:man-db"
  "lintian:lintian"
)

missing=()
for need in "${needs[@]}"; do
  probe=${need%%:*}
  package=${need#*:}
  if [[ $probe == /* ]]; then
    [[ -e $probe ]] || missing+=("$package")
  else
    command -v "$probe" >/dev/null 2>&1 || missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi
if [[ $(id -u) -eq 0 ]]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing packages; install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
