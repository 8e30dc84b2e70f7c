#!/usr/bin/env bash
# Usage: source "$board_folder/board_image.sh"   (by board.sh, one of its parts)
#
# The guest's image, the initramfs the board boots: busybox, the init
# script, the loader and the libraries, the programs and the jobs' lines.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# add_libraries IMAGE FILE... copies into IMAGE/lib the loader and every
# shared library the files need, found in the cross toolchain's folder (or,
# for a board with Debian's perf, in the cache's perf folder after it).
add_libraries() {
    local image=$1
    shift
    local libs=/usr/arm-linux-gnueabihf/lib folder found
    local -a pending=("$@") folders=("$libs")
    ((with_perf == 0)) || folders+=("$cache/$perf_folder")
    image_write cp "$libs/ld-linux-armhf.so.3" "$image/lib/"
    while ((${#pending[@]} > 0)); do
        local file=${pending[0]}
        pending=("${pending[@]:1}")
        local lib
        for lib in $(arm-linux-gnueabihf-readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            [[ -e $image/lib/$lib ]] && continue
            found=
            for folder in "${folders[@]}"; do
                [[ -n $found || ! -e $folder/$lib ]] || found=$folder/$lib
            done
            [[ -n $found ]] || fail 3 "$file needs $lib, which is not in ${folders[*]}"
            image_write cp -L "$found" "$image/lib/$lib"
            pending+=("$image/lib/$lib")
        done
    done
}

# image_write COMMAND... runs a command that writes into the guest's image.
image_write() {
    board_write "" "$in_work" "the guest's image" "$@"
}

# cpio_image writes the image as the initramfs's archive.
cpio_image() {
    (cd "$image" && find . | LC_ALL=C sort | cpio -o -H newc --quiet)
}

# board_image makes the work folder (work) and the image in it, and writes
# it as work/initrd.
board_image() {
    temporary_folder "in the work folder under ${TMPDIR:-/tmp}" "the guest's image"
    work=$folder
    in_work="in the work folder $work"
    image=$work/image
    image_write mkdir -p "$image"/{bin,lib,suite,board,dev,proc,sys,tmp}
    image_write cp "$cache/busybox" "$image/bin/busybox"
    chmod 755 "$image/bin/busybox"
    # The init script starts on busybox's sh and installs the other applets.
    ln -s busybox "$image/bin/sh"
    # board_init.sh lies beside this script, in the source tree and installed.
    image_write cp "$board_folder/board_init.sh" "$image/init"
    chmod 755 "$image/init"
    for name in "${!program_files[@]}"; do
        image_write cp "${program_files[$name]}" "$image/suite/$name"
    done
    # Any user of the board may run Debian's perf, whatever the cache's umask.
    ((with_perf == 0)) || chmod 755 "$image/suite/perf"
    image_objects=("$image"/suite/*)
    if ((watch == 1)); then
        image_write cp "$watch_library" "$image/lib/"
        image_objects+=("$image/lib/${watch_library##*/}")
    fi
    board_write "$image/board/jobs" "$in_work" "the guest's image" printf '%s\n' "${job_lines[@]}"
    add_libraries "$image" "${image_objects[@]}"
    board_write "$work/initrd" "$in_work" "the guest's image" cpio_image
}
