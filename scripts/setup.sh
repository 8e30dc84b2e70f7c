#!/usr/bin/env bash
# Usage: scripts/setup.sh
# Makes sure the tools the build and the tests need are on this Debian
# machine: installs what is missing when run as root, otherwise names it.
#
# It also takes QEMU's plugin interface header, which the model's plugin is
# built against and Debian ships in no binary package, from Debian's own
# source package of the installed qemu: apt fetches it (with a deb-src
# entry of the machine's own archives, added as root when missing) and
# checks it against the archive's signed index; the header must then have
# the SHA-256 below, the one the plugin was written for, and Debian's
# patches must leave it alone. It is kept in the board's cache folder
# ($BOARD_CACHE, or ~/.cache/cortex-a72-board), in qemu-plugin/, where the
# host build finds it; without it the build leaves the plugin out.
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

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: missing packages; install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# QEMU 7.2's plugin interface (version 1), include/qemu/qemu-plugin.h.
plugin_header_sha256=19f277b037d05a8bcb5069f2f81a465d177208e5903048a915c56627d4c3748e
plugin_folder=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}/qemu-plugin
header=$plugin_folder/qemu-plugin.h
if [[ -f $header ]] && sha256sum "$header" | grep -q "^$plugin_header_sha256 "; then
  exit 0
fi
version=$(dpkg-query -W -f='${source:Version}' qemu-system-arm)
sources=/etc/apt/sources.list.d/cortex-a72-counting-src.sources
if ! apt-get source --print-uris -qq "qemu=$version" >/dev/null 2>&1; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: apt knows no source of qemu $version; as root, setup adds a deb-src entry ($sources) and fetches it" >&2
    exit 1
  fi
  # The machine's own archives, as deb-src: Debian's .sources entries with
  # their Types changed, or the deb lines of a sources.list.
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -n '/^Types:/,/^$/p' /etc/apt/sources.list.d/debian.sources | sed 's/^Types: .*/Types: deb-src/' >"$sources.new"
    mv "$sources.new" "$sources"
  else
    sources=${sources%.sources}.list
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$sources.new"
    mv "$sources.new" "$sources"
  fi
  echo "setup: added $sources to fetch qemu's source"
  apt-get update -qq
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "setup: fetching qemu $version's source for its plugin header"
(cd "$work" && apt-get source --download-only -qq "qemu=$version" >/dev/null 2>&1) || {
  echo "setup: apt could not fetch qemu $version's source" >&2
  exit 1
}
tar -C "$work" -xJf "$work"/qemu_*.orig.tar.xz --wildcards --strip-components=1 '*/include/qemu/qemu-plugin.h'
if tar -xJOf "$work"/qemu_*.debian.tar.xz --wildcards 'debian/patches/*' | grep -q '^+++ .*include/qemu/qemu-plugin.h'; then
  echo "setup: Debian's patches of qemu $version change its plugin header" >&2
  exit 1
fi
if ! sha256sum "$work/include/qemu/qemu-plugin.h" | grep -q "^$plugin_header_sha256 "; then
  echo "setup: qemu $version's plugin header is not the one the model's plugin is written for (SHA-256 $plugin_header_sha256)" >&2
  exit 1
fi
mkdir -p "$plugin_folder"
cp "$work/include/qemu/qemu-plugin.h" "$header.new"
mv "$header.new" "$header"
echo "setup: $header"
