#!/usr/bin/env bash
# Usage: source "$board_folder/board_fetch.sh"   (by board.sh, one of its parts)
#
# What it fetches into the cache from Debian, checked against what Debian
# published: the kernels, busybox, Debian's perf and its libraries.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# Debian's perf for armhf (linux-perf, the kernel's own, 6.1 today) and the
# packages of the libraries it loads beyond the cross toolchain's: its
# NEEDED closure, which is all it opens (run under qemu-arm, `perf stat`
# opens no other library). PACKAGE|its files, by the names the loader
# looks for (in the package, the file or a link to it), kept under those
# names in the cache's perf folder.
perf_packages=(
    "linux-perf|perf"
    "libaudit1|libaudit.so.1"
    "libbabeltrace1|libbabeltrace.so.1 libbabeltrace-ctf.so.1"
    "libbz2-1.0|libbz2.so.1.0"
    "libcap-ng0|libcap-ng.so.0"
    "libcap2|libcap.so.2"
    "libcrypt1|libcrypt.so.1"
    "libdw1|libdw.so.1"
    "libelf1|libelf.so.1"
    "libexpat1|libexpat.so.1"
    "libglib2.0-0|libglib-2.0.so.0"
    "liblzma5|liblzma.so.5"
    "libnuma1|libnuma.so.1"
    "libopencsd1|libopencsd.so.1 libopencsd_c_api.so.1"
    "libpcre2-8-0|libpcre2-8.so.0"
    "libperl5.36|libperl.so.5.36"
    "libpython3.11|libpython3.11.so.1.0"
    "libslang2|libslang.so.2"
    "libunwind8|libunwind.so.8 libunwind-arm.so.8"
    "libuuid1|libuuid.so.1"
    "libzstd1|libzstd.so.1"
    "zlib1g|libz.so.1"
)
# The folder of the cache that holds them.
perf_folder=perf

# architecture_known ARCH makes apt know the packages of that Debian
# architecture.
architecture_known() {
    [[ $(dpkg --print-architecture) != "$1" ]] || return 0
    dpkg --print-foreign-architectures | grep -qx "$1" && return
    if [[ $(id -u) -ne 0 ]]; then
        fail 5 "the $1 packages are not known here; run: sudo dpkg --add-architecture $1 && sudo apt-get update"
    fi
    dpkg --add-architecture "$1"
    apt-get update -qq
}

# fetch_kernel ARCH fetches Debian's kernel for that architecture, the one
# the kernels table's package depends on today; fetch_busybox fetches
# busybox-static's armhf busybox, which the 64-bit kernel runs too.
fetch_kernel() {
    local package
    kernel "$1"
    architecture_known "$1"
    package=$(apt-cache depends "$kernel_package:$1" |
        awk -v arch=":$1" '/Depends: linux-image-/ { sub(arch "$", "", $2); print $2; exit }')
    [[ -n $package ]] || fail 5 "cannot tell which kernel package $kernel_package:$1 depends on"
    fetch_package "$package" "$1" '^boot/vmlinuz-' "$kernel_file"
    # The manifest names the kernel's package now.
    [[ $1 != armhf ]] || rm -f "$cache/kernel-package"
}
fetch_busybox() {
    fetch_package busybox-static armhf '^bin/busybox$' busybox
}

# fetch_perf PACKAGE fetches a package of the perf_packages table for armhf
# into the cache's perf folder: perf itself from /usr/bin, a library from
# the armhf library folders.
fetch_perf() {
    local row file
    local -a pairs=()
    for row in "${perf_packages[@]}"; do
        [[ ${row%%|*} == "$1" ]] || continue
        for file in ${row#*|}; do
            if [[ $file == perf ]]; then
                pairs+=('^usr/bin/perf$' "$perf_folder/perf")
            else
                pairs+=("^(usr/)?lib/arm-linux-gnueabihf/${file//./[.]}\$" "$perf_folder/$file")
            fi
        done
    done
    board_write "" "$in_cache" "its $perf_folder folder" mkdir -p "$cache/$perf_folder"
    fetch_package "$1" armhf "${pairs[@]}"
}

# fetch_package PACKAGE ARCH PATTERN FILE [PATTERN FILE]... downloads
# PACKAGE for ARCH and keeps its file whose path matches each PATTERN as
# that FILE in the cache. The .deb must have the SHA256 that apt's index
# gives for its version, and each file the MD5 that the package's md5sums
# gives: what Debian published, not merely what came down.
fetch_package() {
    local package=$1 arch=$2 pattern file folder version index md5 path
    shift 2
    architecture_known "$arch"
    temporary_folder "in the work folder under ${TMPDIR:-/tmp}" "the download of $package"
    echo "board: fetching $package for $arch into $cache" >&2
    (cd "$folder" && apt-get download -q "$package:$arch" >/dev/null 2>&1) ||
        fail 5 "cannot download $package:$arch"
    local -a debs=("$folder"/*.deb)
    version=$(dpkg-deb -f "${debs[0]}" Version)
    index=$(apt-cache show "$package:$arch=$version" | awk '/^SHA256: / { print $2; exit }')
    [[ -n $index && $(sha256sum <"${debs[0]}") == "$index  -" ]] ||
        fail 5 "the downloaded $package $version is not the one apt's index names (SHA256 ${index:-unknown})"
    while (($# >= 2)); do
        pattern=$1 file=$2
        shift 2
        # The first path of the package that matches, or, for a link, the
        # file it names (a library's name for the loader is often a link).
        # Each list is read whole, so that dpkg-deb is not cut short.
        path=$(dpkg-deb -c "${debs[0]}" | awk -v pattern="$pattern" '
            { path = substr($6, 3) }
            !found && path ~ pattern {
                if ($7 == "->") { sub(/[^\/]*$/, "", path); path = $8 ~ /^\// ? substr($8, 2) : path $8 }
                print path; found = 1 }')
        read -r md5 path < <(dpkg-deb -I "${debs[0]}" md5sums | awk -v path="$path" '!found && $2 == path { print; found = 1 }') ||
            fail 5 "$package $version has no file whose path matches $pattern"
        board_write "" "in the work folder $folder" "the files of $package" \
            tar -x -C "$folder" -f <(dpkg-deb --fsys-tarfile "${debs[0]}") "./$path"
        [[ $(md5sum <"$folder/$path") == "$md5  -" ]] ||
            fail 5 "the $path of $package $version is not the one its md5sums names"
        keep_in_cache "$folder/$path" "$file" "$package" "$version" "$index" "$md5"
    done
    rm -rf "$folder"
}
