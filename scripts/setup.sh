#!/usr/bin/env bash
# Usage: scripts/setup.sh
# Makes sure what the suite needs from Debian is on this machine: every
# package of the list scripts/packages.txt (but those that only make CI's
# fresh machine), for the builds, the tests, the boards, the model's
# header, the packages and the pages. As root it installs what is missing;
# otherwise it names the sudo apt-get install line and the steps that need
# those packages, and goes on unless the builds themselves need one.
#
# It also takes QEMU's plugin interface header, which the model's plugin is
# built against and Debian ships in no binary package, from Debian's own
# source package of the installed qemu. apt fetches it with a sources list
# and lists folder of its own, made for that one fetch from the machine's
# own archives as deb-src entries, and checks it against the archive's
# signed index; the machine's apt sources and lists stay as they were. The
# header must then have the SHA-256 below, the one the plugin was written
# for, and Debian's patches must leave it alone. It is kept in the board's
# cache folder ($BOARD_CACHE, or ~/.cache/cortex-a72-board), in
# qemu-plugin/, where the host build finds it; without it the host build
# leaves the model's plugin out, and only the model (scripts/run.sh
# --model, the model's board tests) goes without.
#
# From the same source, checked the same way (its SHA-256 below, no patch of
# Debian's), it builds QEMU's own cache plugin, contrib/plugins/cache.c,
# against that header and glib with the host's gcc, into libcache.so beside
# the header, once: board/board.sh --witness runs it beside the model as a
# second opinion on the model's caches. Nothing of QEMU's enters the tree.
#
# Exit status: 0 when the builds can go ahead (a message names anything
# else that is missing); 1 when a package the builds need is missing and
# cannot be installed here, or when, as root, the header or the cache
# plugin cannot be had.
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
source "$(dirname "$0")/packages.sh"
script_takes_no_arguments "$0" "usage: scripts/setup.sh" "$@"

packages_missing all
if ((${#missing_packages[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup: installing ${missing_packages[*]}"
    packages_install all
    if ((${#missing_packages[@]} > 0)); then
      echo "setup: installed, but still not here: ${missing_packages[*]} (scripts/packages.txt names what shows each)" >&2
      exit 1
    fi
  else
    echo "setup: missing packages, which $(packages_needed_by) need; install them with: sudo apt-get install ${missing_packages[*]}" >&2
    packages_missing build
    ((${#missing_packages[@]} == 0)) || exit 1
  fi
fi

# QEMU 7.2's plugin interface (version 1), include/qemu/qemu-plugin.h, and
# its cache plugin, contrib/plugins/cache.c, which the board test of the
# model's caches runs beside the model as its witness.
plugin_header_sha256=19f277b037d05a8bcb5069f2f81a465d177208e5903048a915c56627d4c3748e
witness_source_sha256=ba3aa68968461ceae697cdbe70f7640cb94bc2c454cef198c6d7ba34d49398b1
plugin_folder=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}/qemu-plugin
header=$plugin_folder/qemu-plugin.h
witness=$plugin_folder/libcache.so
want_header=1
if [[ -f $header ]] && sha256sum "$header" | grep -q "^$plugin_header_sha256 "; then
  want_header=0
fi
# The witness is built once; the cache keeps it.
want_witness=1
[[ ! -f $witness ]] || want_witness=0
((want_header + want_witness > 0)) || exit 0
# without_source REASON ends the set-up without what is still wanted: a
# failure as root, who can have it; otherwise a warning, since the builds
# can go ahead.
without_source() {
  echo "setup: $1" >&2
  if [[ $(id -u) -eq 0 ]]; then
    exit 1
  fi
  if ((want_header == 1)); then
    echo "setup: without QEMU's plugin header the host build leaves the model's plugin out; scripts/run.sh --model and the model's tests need it" >&2
  fi
  if ((want_witness == 1)); then
    echo "setup: without QEMU's cache plugin the board test that holds the model against it skips" >&2
  fi
  exit 0
}
packages_missing model-header
((${#missing_packages[@]} == 0)) || without_source "no ${missing_packages[*]} here, which the fetch of QEMU's source needs"
version=$(dpkg-query -W -f='${source:Version}' qemu-system-arm 2>/dev/null) ||
  without_source "dpkg knows no qemu-system-arm package, whose source holds the plugin header"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt's sources, lists and caches for this one fetch, in the work folder:
# the machine's own archives as deb-src, its .sources entries with their
# Types changed, the deb lines of its .list files as deb-src lines.
private=("-o" "Dir::Etc::SourceList=$work/apt/sources.list" "-o" "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  "-o" "Dir::State::Lists=$work/apt/lists" "-o" "Dir::Cache=$work/apt/cache")
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/source"
touch "$work/apt/sources.list"
for file in /etc/apt/sources.list.d/*.sources; do
  [[ ! -f $file ]] || sed 's/^Types:.*/Types: deb-src/' "$file" >"$work/apt/sources.list.d/${file##*/}"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ ! -f $file ]] || sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$work/apt/sources.list"
done
# apt's own downloader may run as its _apt user, which must reach the work
# folder.
chmod 755 "$work"
chmod -R a+rwX "$work/apt/lists/partial" "$work/apt/cache" "$work/source"
echo "setup: fetching qemu $version's source for its plugin header and cache plugin (apt's index of the machine's archives, in a folder of its own)"
# An archive that has no sources (a third party's, say) fails its part of
# the update; the fetch needs only the one that has qemu's.
apt-get "${private[@]}" update -qq >"$work/apt.log" 2>&1 || true
if ! (cd "$work/source" && apt-get "${private[@]}" source --download-only -qq "qemu=$version") >>"$work/apt.log" 2>&1; then
  sed 's/^/  /' "$work/apt.log" >&2
  without_source "apt could not fetch qemu $version's source"
fi
tar -C "$work" -xJf "$work"/source/qemu_*.orig.tar.xz --wildcards --strip-components=1 \
  '*/include/qemu/qemu-plugin.h' '*/contrib/plugins/cache.c'
# Both files as they are upstream, with the SHA-256 they were read with.
for file in include/qemu/qemu-plugin.h contrib/plugins/cache.c; do
  if tar -xJOf "$work"/source/qemu_*.debian.tar.xz --wildcards 'debian/patches/*' | grep -q "^+++ .*$file"; then
    without_source "Debian's patches of qemu $version change its $file"
  fi
done
if ! sha256sum "$work/include/qemu/qemu-plugin.h" | grep -q "^$plugin_header_sha256 "; then
  without_source "qemu $version's plugin header is not the one the model's plugin is written for (SHA-256 $plugin_header_sha256)"
fi
mkdir -p "$plugin_folder"
if ((want_header == 1)); then
  cp "$work/include/qemu/qemu-plugin.h" "$header.new"
  mv "$header.new" "$header"
  want_header=0
  echo "setup: $header"
fi
((want_witness == 1)) || exit 0
if ! sha256sum "$work/contrib/plugins/cache.c" | grep -q "^$witness_source_sha256 "; then
  without_source "qemu $version's cache plugin is not the one the board's witness test is written for (SHA-256 $witness_source_sha256)"
fi
packages_missing witness
((${#missing_packages[@]} == 0)) || without_source "no ${missing_packages[*]} here, which building QEMU's cache plugin needs"
# Built as QEMU builds its contributed plugins: a shared object against
# glib and the plugin header just checked.
read -r -a glib_flags < <(pkg-config --cflags --libs glib-2.0)
if ! gcc -O2 -shared -fPIC -I "$work/include/qemu" "$work/contrib/plugins/cache.c" -o "$work/libcache.so" \
  "${glib_flags[@]}" >"$work/build.log" 2>&1; then
  sed 's/^/  /' "$work/build.log" >&2
  without_source "QEMU's cache plugin did not build"
fi
cp "$work/libcache.so" "$witness.new"
mv "$witness.new" "$witness"
echo "setup: $witness"
