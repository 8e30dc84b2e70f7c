#!/usr/bin/env bash
# Usage: scripts/board.sh [OPTIONS] PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
#        scripts/board.sh [--cpu NAME] --prepare [PROGRAM...]
#
# Runs programs of the Arm build on an emulated Arm board: QEMU's virt
# machine with a Cortex-A15 (or, with --cpu, a Cortex-A7), booting
# Debian's own armhf kernel with its perf_event subsystem and Arm PMU
# driver, or with a Cortex-A72 booting Debian's arm64 kernel, which runs
# the same 32-bit programs in its compat mode and counts with its armv8 PMU
# driver. Every instruction takes one tick of the emulated clock (-icount
# shift=0), so instructions retired and cycles count exactly; the caches,
# TLBs and branch predictor are not modelled and their events read 0.
#
# The programs run one after the other on one board, as root unless --user
# says otherwise. Each program's standard output, standard error and exit
# status come back apart, byte for byte: into the --out folder as
# N.PROGRAM.stdout, N.PROGRAM.stderr and N.PROGRAM.status (N counting the
# programs from 1), or, without --out, onto this command's own standard
# output and error (with a "== PROGRAM ==" line ahead of each program's
# output when there are several). The kernel's console goes to
# console.log in the --out folder (without --out, to a temporary file that
# is named when the board fails), and beside it kernel.txt names the kernel
# the board booted, from the cache's manifest: a line "KEY VALUE" each,
# its file in the cache (file), the Debian package and version it came
# from (package, version) and its SHA-256 (sha256).
#
# A program given with --beside runs beside the jobs: the board starts it
# as root before them, waits until it has written its first line on
# standard output (its sign that it is ready; at most 60 s of the board's
# time), runs the jobs, and then ends it with SIGTERM. Its results come
# back like a job's, numbered 0: 0.PROGRAM.stdout and so on with --out,
# or, without --out, first, under a "== PROGRAM (beside) ==" line (the
# jobs then each under their "== PROGRAM ==" line). Its status is the one
# it ended with, 143 when SIGTERM ended it, and does not count in the exit
# status below.
#
# With --under every job runs under another program, as
# /suite/PROGRAM ARG... /suite/JOB JOBARG...: a program that counts the
# job's own process as a second user would (the board tests' probe's
# "share", say), whose group then takes turns with the job's on the
# counters. Its words are split at blanks, as --beside's are. With --watch
# the program under the jobs has the watch preloaded too; it records only
# the counters a process reads, so a program that only holds its own
# leaves no line.
#
# A program named perf, without a /, as a job, --beside's or --under's, is
# Debian's own perf for armhf (linux-perf, the kernel's), which a board that
# runs it fetches into the cache with the libraries it loads and puts into
# its image: --under 'perf stat -x, -e instructions:u' runs every job as
# /suite/perf stat -x, -e instructions:u /suite/JOB JOBARG..., and perf's
# report, which it writes on its standard error, comes back as the job's,
# with the job's status, which perf hands back.
#
# With --watch every job (not the program beside them) runs with the
# build's watch, tools/libperf_watch.so, preloaded, which records each
# counting window's enabled and running times of its counters (the format
# is in perf_watch/perf_watch.cpp). Each job's record comes back as a fourth
# part, N.PROGRAM.watch in the --out folder (empty when the job recorded
# nothing), or, without --out, onto this command's standard error after the
# job's own, under a "== PROGRAM (watch record) ==" line. The jobs'
# standard output, standard error and status are what they are without it.
#
# With --model QEMU runs the host build's model of the Cortex-A72's caches,
# TLBs and branch prediction (its plugin, tools/liba72_model.so of the host
# build beside the Arm build), and the jobs run with the watch that marks
# their counting windows for it (tools/libperf_watch_model.so; --model
# implies --watch). Each job's modelled counts of each window come back as
# a fifth part, N.PROGRAM.model in the --out folder (the format is in
# model/model_plugin.cpp), or, without --out, onto standard error after
# the watch record, under a "== PROGRAM (model record) ==" line. They are a
# model's figures, not counts; the programs' own output is the kernel's.
# The marks add a few instructions to each window the kernel counts.
#
# Options:
#   --build DIR      the Arm build whose programs run (default: build/arm);
#                    a PROGRAM with a / in it is a file of its own. The
#                    board keeps one file of each name, so two programs of
#                    one name (the jobs', --beside's and --under's) must be
#                    one file or files of the same content
#   --out DIR        the folder for the results (made if missing; it must
#                    be empty)
#   --timeout SECS   the bound on the whole boot (default: 1800; with
#                    --model, which slows the board several times, 7200)
#   --user UID       run the programs as that user and group id
#   --paranoid N     set perf_event_paranoid to N before the programs run
#   --cpu NAME       the board's processor: cortex-a15 (the default; its
#                    PMU has 7 counters), cortex-a7 (5 counters), or
#                    cortex-a72 (7 counters) under Debian's 64-bit arm64
#                    kernel, which runs the 32-bit programs in compat mode
#                    and counts with its armv8 PMU driver
#   --beside 'PROGRAM ARG...'
#                    run PROGRAM with its ARGs (one word, split at blanks)
#                    beside the jobs, as above
#   --under 'PROGRAM ARG...'
#                    run every job under PROGRAM with its ARGs, as above
#   --watch          run the jobs with the watch preloaded, as above
#   --model          run the model beside the board, as above
#   --model-l2 BYTES the modelled L2's size (default 1 MiB, 1048576), a
#                    multiple of 1024 (whole sets of 16 ways of 64 bytes)
#   --model-plugin FILE
#                    the model's plugin (default: the host build's, as above)
#   --prepare        only install and fetch what the board needs: for
#                    every processor and perf, or, with --cpu, for that
#                    one (and perf when a program given is perf)
#
# Exit status: 0 when every program exited 0; 1 when every program ran and
# one or more exited otherwise; 2 for bad usage (told before anything is
# prepared or booted); 3 when the board failed (it did not boot, or ended
# before handing back every result, or the --beside program ended before it
# wrote its first line, wrote none in time, or ended by itself while the
# jobs ran, or a file could not be written: no space left in the work
# folder, the --out folder or the cache, or on standard output); 4 when the
# boot outlasted the time-out; 5 when what the board needs is missing and
# cannot be installed (or fetched). Each result is written under a
# temporary name and renamed once whole and checked, so after a failure the
# --out folder holds the results that came back whole and nothing partial.
#
# The kernel, busybox and the board's device trees, one for each processor,
# and Debian's perf with its libraries (in its perf folder) are kept in a
# cache folder outside the source tree: $BOARD_CACHE, or
# ~/.cache/cortex-a72-board. Its manifest keeps each file's size and
# SHA-256, and for the fetched files the Debian package, its version,
# the .deb's SHA256 from apt's index and the file's MD5 from the package's
# md5sums, which the download was checked against. Every run checks the
# files against it, and fetches or makes again, saying so, any that is
# damaged; a cache without a manifest is fetched and made again once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Beside this script, in the source tree, the build's board folder and the
# installed suite.
source "$(dirname "$0")/script_help.sh"
source "$(dirname "$0")/packages.sh"
usage="usage: scripts/board.sh [--build DIR] [--out DIR] [--timeout SECS] [--user UID] [--paranoid N]
                       [--cpu cortex-a15|cortex-a7|cortex-a72] [--beside 'PROGRAM ARG...']
                       [--under 'PROGRAM ARG...'] [--watch]
                       [--model [--model-l2 BYTES] [--model-plugin FILE]]
                       PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
       scripts/board.sh [--cpu NAME] --prepare [PROGRAM...]
A PROGRAM perf (no /) is Debian's perf for armhf, which the board prepares."
cache=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}
manifest=$cache/manifest

# The emulated board, without its processor and its machine: one core,
# 2 GiB (room for stride_scan's 1 GiB array), one tick of the clock per
# instruction, no devices but those the machine has.
qemu_board=(-smp 1 -m 2048 -icount shift=0 -nodefaults -display none -monitor none -no-reboot)
# The processors the board can have, the first the default, one a line:
# NAME|the QEMU that emulates it|its machine|the Debian architecture of its
# kernel (see kernels)|its PMU's compatible strings in the device tree
# (blank-separated). Its device tree is board-NAME.dtb in the cache. The
# kernel's Arm PMU driver, named by the device tree, reads the number of
# counters from the processor: QEMU gives the Cortex-A15 six event
# counters, the Cortex-A7 four, the Cortex-A72 six, each beside the cycle
# counter. The Cortex-A72 runs a 64-bit kernel, whose armv8 PMU driver
# counts for our 32-bit programs, which run in its 32-bit compat mode.
# highmem=off keeps every device below 4 GiB, where a 32-bit kernel
# without LPAE reaches it; a 64-bit kernel reaches them anywhere.
# (The commas are QEMU's own option syntax, not separators.)
processors=(
    "cortex-a15|qemu-system-arm|virt,highmem=off|armhf|arm,cortex-a15-pmu"
    "cortex-a7|qemu-system-arm|virt,highmem=off|armhf|arm,cortex-a7-pmu"
    "cortex-a72|qemu-system-aarch64|virt|arm64|arm,cortex-a72-pmu arm,armv8-pmuv3"
)
processor_names=("${processors[@]%%|*}")
# The kernels, by their Debian architecture: ARCH|WHAT (for the
# messages)|the package that depends on today's kernel|its file in the
# cache.
kernels=(
    "armhf|kernel|linux-image-armmp|vmlinuz"
    "arm64|arm64 kernel|linux-image-arm64|vmlinuz-arm64"
)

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
# A job's, --beside's or --under's program named perf (no /) is Debian's,
# from the cache; with_perf tells that a board needs it.
perf_folder=perf
with_perf=0

# processor NAME sets the processor's row: qemu, machine, kernel_arch, pmu.
processor() {
    local row
    for row in "${processors[@]}"; do
        [[ ${row%%|*} == "$1" ]] || continue
        IFS='|' read -r _ qemu machine kernel_arch pmu <<<"$row"
        return 0
    done
    return 1
}

# kernel ARCH sets the kernel's row: kernel_what, kernel_package, kernel_file.
kernel() {
    local row
    for row in "${kernels[@]}"; do
        [[ ${row%%|*} == "$1" ]] || continue
        IFS='|' read -r _ kernel_what kernel_package kernel_file <<<"$row"
        return 0
    done
    return 1
}

# How long the board waits for a --beside program's first line, in seconds
# of the board's own time.
beside_bound=60
kernel_command_line="console=ttyAMA0 quiet panic=-1"

# What is removed at the end, whatever the end: the temporary folders, and
# the file being written when a failure cut it short.
temporary=()
partial=
trap 'rm -rf "${temporary[@]}" ${partial:+"$partial"}' EXIT

fail() {
    echo "board: $2" >&2
    exit "$1"
}

# usage_error MESSAGE ends with bad usage: the message, then the usage.
usage_error() {
    echo "board: $1" >&2
    echo "$usage" >&2
    exit 2
}

# write_failed STATUS WHERE WHAT MESSAGE ends after a command failed to
# write WHAT WHERE ("in the work folder DIR", "on standard output") with
# MESSAGE, its words in the C locale: status 3 when no space was left, else
# STATUS.
write_failed() {
    [[ $4 != *"No space left on device"* ]] || fail 3 "no space left $2 for $3"
    fail "$1" "cannot write $3 $2: ${4%%$'\n'*}"
}

# board_write OUTPUT WHERE WHAT COMMAND... runs a command that writes WHAT
# WHERE: with its standard output into the file OUTPUT, or, with OUTPUT
# empty, onto this script's own. A failure ends the board (write_failed,
# status 3). The command runs in the C locale, so that its message can be
# read.
board_write() {
    local output=$1 where=$2 what=$3 message
    local -x LC_ALL=C
    shift 3
    if [[ -n $output ]]; then
        message=$({ "$@" >"$output"; } 2>&1) && return 0
    else
        { message=$("$@" 2>&1 >&3 3>&-); } 3>&1 && return 0
    fi
    write_failed 3 "$where" "$what" "$message"
}

# temporary_folder WHERE WHAT makes a temporary folder (under $TMPDIR) for
# WHAT, removed at the end, and sets folder to it.
temporary_folder() {
    local -x LC_ALL=C
    folder=$(mktemp -d 2>&1) || write_failed 3 "$1" "$2" "$folder"
    temporary+=("$folder")
}

# ---- what the board needs on the host ----

# cache_files PROCESSOR... sets cached_files to the files of the cache
# that boards with those processors need, each once: FILE|WHAT (for the
# messages)|what making it again is called|what makes it again.
cache_files() {
    local name entry
    cached_files=("busybox|busybox|fetching|fetch_busybox")
    for name in "$@"; do
        processor "$name"
        kernel "$kernel_arch"
        entry="$kernel_file|$kernel_what|fetching|fetch_kernel $kernel_arch"
        [[ " ${cached_files[*]} " == *" $entry "* ]] || cached_files+=("$entry")
        cached_files+=("board-$name.dtb|device tree for $name|making|make_device_tree $name")
    done
    ((with_perf == 1)) || return 0
    local row package file what
    for row in "${perf_packages[@]}"; do
        package=${row%%|*}
        for file in ${row#*|}; do
            what="perf's $file"
            [[ $file != perf ]] || what=perf
            cached_files+=("$perf_folder/$file|$what|fetching|fetch_perf $package")
        done
    done
}
in_cache="in the cache $cache"

# prepare_host PROCESSOR... installs the emulator and the image tools, and
# checks the files of the cache that boards with those processors need
# against its manifest, fetching or making again those that are missing or
# damaged. It runs under a lock, so boards started side by
# side on a fresh machine install and fetch them once.
prepare_host() {
    board_write "" "$in_cache" "the cache's folder" mkdir -p "$cache"
    exec 9>"$cache/lock"
    flock 9
    cache_files "$@"
    # The boards' packages, from the suite's list of what it needs.
    packages_missing boards || fail 5 "cannot read the list of the packages the boards need"
    if ((${#missing_packages[@]} > 0)); then
        if [[ $(id -u) -ne 0 ]]; then
            fail 5 "missing packages, which the boards need; install them with: sudo apt-get install ${missing_packages[*]}"
        fi
        echo "board: installing ${missing_packages[*]}" >&2
        packages_install boards
        ((${#missing_packages[@]} == 0)) || fail 5 "installed, but still not here: ${missing_packages[*]}"
    fi
    local entry file what renewing renew kept=0 unchecked=0 damage
    local -a action
    for entry in "${cached_files[@]}"; do
        [[ ! -e $cache/${entry%%|*} ]] || kept=1
    done
    if [[ ! -e $manifest ]] && ((kept == 1)); then
        echo "board: the cache $cache has no manifest of its files' sizes and sums (an older board.sh made it); fetching and making them again" >&2
        unchecked=1
    fi
    for entry in "${cached_files[@]}"; do
        IFS='|' read -r file what renewing renew <<<"$entry"
        damage=$(cache_damage "$file")
        case $damage,$unchecked in
        ,*) continue ;;
        missing,* | *,1) ;;
        unlisted,*) echo "board: the cache's manifest does not name its $what; $renewing it again" >&2 ;;
        *) echo "board: the cached $what is damaged ($damage); $renewing it again" >&2 ;;
        esac
        read -ra action <<<"$renew"
        "${action[@]}"
    done
    exec 9>&-
}

# cache_damage FILE writes what is wrong with a file of the cache, measured
# against the manifest: "missing", "unlisted" (the manifest has no line for
# it), or how it differs; nothing when it is whole.
cache_damage() {
    local name size sum have
    [[ -e $cache/$1 ]] || { echo missing; return; }
    read -r name size sum _ < <(awk -v file="$1" '$1 == file' "$manifest" 2>/dev/null) || true
    [[ -n ${sum-} ]] || { echo unlisted; return; }
    have=$(wc -c <"$cache/$1")
    [[ $have == "$size" ]] || { echo "$have bytes where $size were kept"; return; }
    [[ $(sha256sum <"$cache/$1") == "$sum  -" ]] || echo "its SHA-256 is not the one kept"
}

# keep_in_cache SOURCE FILE ORIGIN... copies SOURCE into the cache as FILE,
# under a temporary name until it is whole, and gives it its line in the
# manifest: its size, its SHA-256 and the words of its origin.
keep_in_cache() {
    local source=$1 file=$2 size sum
    shift 2
    partial=$cache/$file.new
    board_write "" "$in_cache" "its $file" cp "$source" "$partial"
    cmp -s "$source" "$partial" || fail 3 "the copy of $file in the cache $cache is not whole"
    size=$(wc -c <"$partial")
    sum=$(sha256sum <"$partial")
    mv "$partial" "$cache/$file"
    partial=$manifest.new
    board_write "$partial" "$in_cache" "its manifest" manifest_lines "$file $size ${sum%% *} $*"
    mv "$partial" "$manifest"
    partial=
}

# manifest_lines LINE writes the manifest with LINE in place of the line of
# the file it names.
manifest_lines() {
    echo "# file, size, SHA-256, origin (package, version, the .deb's SHA256, the file's MD5)"
    [[ ! -e $manifest ]] || awk -v file="${1%% *}" '!/^#/ && $1 != file' "$manifest"
    echo "$1"
}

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

# make_device_tree PROCESSOR takes the virt board's own device tree with
# that processor and gives its pmu node the processor's PMU and its
# interrupt (PPI 7, level high, as QEMU wires it for every processor), in
# place of what it had: the 32-bit virt board's node is empty, and without
# them the kernel finds no PMU and refuses every hardware event; the 64-bit
# one's names only the generic armv8 PMU, which would not tell the kernel
# the processor's own events.
make_device_tree() {
    local folder where word compatible=
    processor "$1"
    for word in $pmu; do compatible+="${compatible:+, }\"$word\""; done
    temporary_folder "in the work folder under ${TMPDIR:-/tmp}" "the device tree for $1"
    where="in the work folder $folder"
    board_write /dev/null "$where" "the virt board's device tree" \
        "$qemu" -M "$machine" -cpu "$1" "${qemu_board[@]}" -machine dumpdtb="$folder/virt.dtb"
    board_write "$folder/virt.dts" "$where" "the virt board's device tree" dtc -q -I dtb -O dts "$folder/virt.dtb"
    board_write "$folder/board.dts" "$where" "the device tree for $1" awk -v compatible="$compatible" '
        /^\tpmu \{$/ { print; print "\t\tcompatible = " compatible ";"; print "\t\tinterrupts = <0x01 0x07 0x104>;"
            inside = 1; next }
        inside && /^\t\t(compatible|interrupts) = / { next }
        inside && /^\t\};$/ { inside = 0 }
        { print }' "$folder/virt.dts"
    grep -qF "compatible = $compatible;" "$folder/board.dts" ||
        fail 5 "the virt board's device tree has no pmu node"
    board_write "" "$where" "the device tree for $1" dtc -q -I dts -O dtb -o "$folder/board.dtb" "$folder/board.dts"
    keep_in_cache "$folder/board.dtb" "board-$1.dtb" "made here from $qemu's virt board"
    rm -rf "$folder"
}

# ---- the guest image ----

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

# quote WORD writes WORD in single quotes for the guest's sh.
quote() {
    local q="'\\''"
    printf "'%s'" "${1//\'/$q}"
}

# ---- the command line ----

build=$top/build/arm
out=
timeout_seconds=
user=0
paranoid=
cpu=${processor_names[0]}
cpu_given=0
beside=
under=
watch=0
model=0
model_l2=
model_plugin=
prepare_only=0
# The options that take a value, and the variables they set. An empty
# --beside or --under runs nothing beside or under the jobs; the others'
# values cannot be empty.
declare -A valued_options=([--build]=build [--out]=out [--timeout]=timeout_seconds [--user]=user
    [--paranoid]=paranoid [--cpu]=cpu [--beside]=beside [--under]=under [--model-l2]=model_l2
    [--model-plugin]=model_plugin)
while (($# > 0)); do
    if [[ $1 == --* && -n ${valued_options[$1]-} ]]; then
        (($# >= 2)) || usage_error "$1 needs a value"
        [[ $2 != --help ]] || script_help "$0" "$usage"
        [[ -n $2 || $1 == --beside || $1 == --under ]] || usage_error "$1 needs a value"
        printf -v "${valued_options[$1]}" '%s' "$2"
        [[ $1 != --cpu ]] || cpu_given=1
        shift 2
        continue
    fi
    case $1 in
    --watch) watch=1; shift ;;
    --model) model=1; watch=1; shift ;;
    --prepare) prepare_only=1; shift ;;
    --help) script_help "$0" "$usage" ;;
    --) shift; break ;;
    -*) usage_error "unknown option: $1" ;;
    *) break ;;
    esac
done
[[ -n $timeout_seconds ]] || timeout_seconds=$((model == 1 ? 7200 : 1800))
[[ $timeout_seconds =~ ^[1-9][0-9]*$ ]] || usage_error "--timeout needs a whole number of seconds, not $timeout_seconds"
[[ $user =~ ^[0-9]+$ ]] || usage_error "--user needs a user id, a number, not $user"
[[ -z $paranoid || $paranoid =~ ^-?[0-9]+$ ]] || usage_error "--paranoid needs a number, not $paranoid"
[[ -z $model_l2 || $model_l2 =~ ^[1-9][0-9]*$ ]] || usage_error "--model-l2 needs a number of bytes, not $model_l2"
if [[ -n $model_l2 ]] && ((model_l2 % (64 * 16) != 0 || model_l2 > 4294967295)); then
    usage_error "--model-l2 needs whole sets of sixteen 64-byte lines (a multiple of 1024 bytes, below 4 GiB), not $model_l2"
fi
[[ (-z $model_l2 && -z $model_plugin) || $model == 1 ]] || usage_error "--model-l2 and --model-plugin go with --model"
if [[ ! $cpu =~ ^[a-z0-9-]+$ ]] || ! processor "$cpu"; then
    fail 2 "not a processor of the board: $cpu (it has: ${processor_names[*]})"
fi
# The --beside word, split at blanks into the program and its arguments.
beside_words=()
[[ -z $beside ]] || read -r -d '' -a beside_words <<<"$beside" || true
[[ -z $beside || ${#beside_words[@]} -gt 0 ]] || fail 2 "--beside names no program"
under_words=()
[[ -z $under ]] || read -r -d '' -a under_words <<<"$under" || true
[[ -z $under || ${#under_words[@]} -gt 0 ]] || fail 2 "--under names no program"
if [[ -n $out ]]; then
    [[ ! -e $out || -d $out ]] || usage_error "the results folder $out is not a folder"
    [[ ! -d $out || -z $(ls -A "$out") ]] || fail 2 "the results folder $out is not empty"
fi
((prepare_only == 1 || $# > 0)) || usage_error "no program to run"

# ---- the programs and the jobs, before anything is prepared ----

# add_program PROGRAM takes a program of the build (or, when PROGRAM has a
# / in it, that file) for the image's /suite folder and sets name to its
# name there. The folder holds one file of each name, so a second program
# of a name must be the same file as the first or have the same content.
# The program perf is Debian's, which the board prepares into its cache.
declare -A program_files=()
add_program() {
    local file=$1 kept
    if [[ $file == perf ]]; then
        with_perf=1
        file=$cache/$perf_folder/perf
    fi
    [[ $file == */* ]] || file=$build/programs/$file
    name=${file##*/}
    [[ $name =~ ^[A-Za-z0-9_.-]+$ ]] || fail 2 "not a program name: $name"
    [[ -f $file || $file == "$cache/$perf_folder/perf" ]] || fail 2 "no such program: $file"
    kept=${program_files[$name]-}
    if [[ -z $kept ]]; then
        program_files[$name]=$file
    elif [[ ! $kept -ef $file ]] && ! cmp -s "$kept" "$file"; then
        fail 2 "two programs are named $name, $kept and $file; the board holds one file of each name"
    fi
}

# add_job COMMAND WORD... adds a line of the jobs: the init script's
# COMMAND with the words quoted for the guest's sh.
job_lines=()
add_job() {
    local line=$1 word
    shift
    for word in "$@"; do line+=" $(quote "$word")"; done
    job_lines+=("$line")
}

# The watch goes into the image's library folder, where the loader finds
# it by its name.
watch_library=$build/tools/libperf_watch.so
((model == 0)) || watch_library=$build/tools/libperf_watch_model.so
if ((watch == 1)); then
    [[ -f $watch_library ]] || fail 2 "no watch in the build: $watch_library"
    if ((model == 1)); then add_job board_watch model; else add_job board_watch; fi
fi
# The model's plugin is the host build's, beside the Arm build.
[[ -n $model_plugin ]] || model_plugin=$(dirname "$build")/host/tools/liba72_model.so
if ((model == 1)); then
    [[ -f $model_plugin ]] || fail 2 "no model plugin: $model_plugin (the host build makes it once scripts/setup.sh has fetched QEMU's plugin header)"
fi
[[ -z $paranoid ]] || add_job board_paranoid "$paranoid"
[[ $user == 0 ]] || add_job board_user "$user"
if ((${#under_words[@]} > 0)); then
    add_program "${under_words[0]}"
    add_job board_under "$name" "${under_words[@]:1}"
fi
# names holds the programs by their number; 0 is the one beside the jobs.
names=("")
if ((${#beside_words[@]} > 0)); then
    add_program "${beside_words[0]}"
    names=("$name")
    add_job "board_beside $beside_bound" "$name" "${beside_words[@]:1}"
fi
n=0
while (($# > 0)); do
    program=$1
    shift
    args=()
    while (($# > 0)) && [[ $1 != -- ]]; do
        args+=("$1")
        shift
    done
    (($# == 0)) || shift
    add_program "$program"
    n=$((n + 1))
    names+=("$name")
    add_job "board_run $n" "$name" "${args[@]}"
done

# make_results_folder makes the --out folder now, so that one that cannot
# be made is told as bad usage before anything else (but for no space left
# for it, which fails the board, as a full --out folder does later).
make_results_folder() {
    local -x LC_ALL=C
    local message
    [[ -n $out && ! -d $out ]] || return 0
    message=$(mkdir -p -- "$out" 2>&1) && return 0
    [[ $message != *"No space left on device"* ]] || fail 3 "no space left for the results folder $out"
    fail 2 "cannot make the results folder $out: ${message##*: }"
}
make_results_folder

# A board prepares what its processor and its programs need (Debian's perf
# when one is perf); --prepare without --cpu prepares everything.
if ((prepare_only == 1 && cpu_given == 0)); then
    with_perf=1
    prepare_host "${processor_names[@]}"
    exit 0
fi
prepare_host "$cpu"
((prepare_only == 0)) || exit 0
processor "$cpu"
kernel "$kernel_arch"

# ---- the kernel the board boots ----

# kernel_record writes what kernel.txt keeps of the kernel the board boots:
# its line of the manifest, read before the boot, just after prepare_host
# checked the file against it. What the line does not say is left out.
kernel_record() {
    awk -v file="$kernel_file" '!/^#/ && $1 == file {
        print "file " $1
        if ($4 != "") print "package " $4
        if ($5 != "") print "version " $5
        print "sha256 " $3
        exit }' "$manifest"
}
booted_kernel=$(kernel_record)

# ---- the image: busybox, the loader and libraries, the programs, the jobs ----

temporary_folder "in the work folder under ${TMPDIR:-/tmp}" "the guest's image"
work=$folder
in_work="in the work folder $work"
# image_write COMMAND... runs a command that writes into the guest's image.
image_write() {
    board_write "" "$in_work" "the guest's image" "$@"
}
image=$work/image
image_write mkdir -p "$image"/{bin,lib,suite,board,dev,proc,sys,tmp}
image_write cp "$cache/busybox" "$image/bin/busybox"
chmod 755 "$image/bin/busybox"
# The init script starts on busybox's sh and installs the other applets.
ln -s busybox "$image/bin/sh"
# board_init.sh lies beside this script, in the source tree and installed.
image_write cp "$(dirname "$0")/board_init.sh" "$image/init"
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
# cpio_image writes the image as the initramfs's archive.
cpio_image() {
    (cd "$image" && find . | LC_ALL=C sort | cpio -o -H newc --quiet)
}
board_write "$work/initrd" "$in_work" "the guest's image" cpio_image

# ---- the boot ----

console=$work/console
status=0
# The model's plugin writes its record on this side, told the kernel's
# architecture (where user space ends, where its vectors lie); QEMU's
# option syntax doubles a comma within a value.
plugin=()
if ((model == 1)); then
    plugin_option="file=${model_plugin//,/,,},out=${work//,/,,}/model,kernel=$kernel_arch"
    [[ -z $model_l2 ]] || plugin_option+=",l2=$model_l2"
    plugin=(-plugin "$plugin_option")
fi
# In the foreground, timeout stays in this script's process group, so that
# a signal to the group (the runner passes its interruption on so) ends
# QEMU too rather than leaving the board running.
timeout --foreground -k 10 "$timeout_seconds" "$qemu" -M "$machine" -cpu "$cpu" "${qemu_board[@]}" "${plugin[@]}" \
    -kernel "$cache/$kernel_file" \
    -initrd "$work/initrd" -dtb "$cache/board-$cpu.dtb" -append "$kernel_command_line" \
    -serial "file:$console" >"$work/qemu.out" 2>&1 </dev/null || status=$?

# split_console takes the marked blocks out of the console into the blocks
# folder and writes the rest, the console's log, with QEMU's own output
# after it. Each block is decoded later and checked against its byte count
# and MD5 sum. The lines that tell what became of the program beside the
# jobs stay in the log and are kept apart too.
split_console() {
    tr -d '\r' <"$console" | awk -v dir="$work/blocks" '
        block == "" && /^@@board [0-9]+ (stdout|stderr|status|watch) [0-9]+ [0-9a-f]+$/ {
            block = $2 " " $3; file = dir "/" $2 "." $3
            print $4, $5 > (file ".sum"); close(file ".sum"); next }
        block != "" && $0 == "@@board " block " end" { close(file ".b64"); block = ""; next }
        block != "" && /^[A-Za-z0-9+\/=]+$/ { print >> (file ".b64"); next }
        /^@@board done$/ { print "done" > (dir "/done"); next }
        /^@@board beside [a-z]+$/ { print $3 > (dir "/beside") }
        { print }' || return
    cat "$work/qemu.out"
}
board_write "" "$in_work" "the board's results" mkdir "$work/blocks"
board_write "$work/console.log" "$in_work" "the board's results" split_console


# With --out the log goes into the results folder first, whole or not at
# all; without, the results are taken in the work folder.
if [[ -n $out ]]; then
    results=$out
    in_results="in the --out folder $out"
    partial=$out/console.log.partial
    board_write "$partial" "$in_results" "the console's log" cat "$work/console.log"
    mv "$partial" "$out/console.log"
    partial=$out/kernel.txt.partial
    board_write "$partial" "$in_results" "the name of its kernel" printf '%s\n' "$booted_kernel"
    mv "$partial" "$out/kernel.txt"
    partial=
else
    results=$work/results
    in_results=$in_work
    board_write "" "$in_work" "the board's results" mkdir "$results"
fi

# board_failed CODE MESSAGE ends with the board's failure, keeping the
# console log where the message says: in the --out folder, or else in a
# file of its own under $TMPDIR.
board_failed() {
    local log=$results/console.log
    if [[ -z $out ]]; then
        log=$(mktemp "${TMPDIR:-/tmp}/board-console.XXXXXX" 2>/dev/null) &&
            cp "$work/console.log" "$log" 2>/dev/null ||
            log="not kept, no space left for it under ${TMPDIR:-/tmp}"
    fi
    fail "$1" "$2 (console: $log)"
}
if ((status == 124 || status == 137)); then
    board_failed 4 "the board did not finish within $timeout_seconds s"
fi
if [[ ! -e $work/blocks/done ]]; then
    # A console cut short by a full work folder ends the same way: say so.
    [[ $(stat -f -c %a "$work") != 0 ]] || fail 3 "no space left $in_work for the board's console"
    board_failed 3 "the board ended before handing back every result (qemu exit status $status)"
fi

# split_model splits the plugin's record into the jobs' parts, at the line
# each job's processes begin with, into the blocks folder: each part its
# settings line and then the job's windows.
split_model() {
    awk -v dir="$work/blocks" '
        /^settings / { settings = $0; next }
        /^job [0-9]+$/ { file = dir "/" $2 ".model"; if (!(file in begun)) { begun[file] = 1; print settings > file }; next }
        file != "" { print >> file }' "$work/model"
}
if ((model == 1)); then
    [[ -e $work/model ]] || board_failed 3 "the model's plugin wrote no record"
    board_write "" "$in_work" "the board's results" split_model
fi

# take_results N [HEADING] decodes the standard output, standard error and status of
# program N into the results folder, and for a job with --watch its
# record, checking each against its byte count and MD5 sum, and sets
# program_status. Each part is decoded under a temporary name and renamed
# only when whole and checked. Without --out it shows them on this
# command's own output and error instead, under HEADING if one is given,
# the record after the standard error under a line of its own.
take_results() {
    local i=$1 heading=${2-} name=${names[$1]} part sum bytes md5 b64 kept
    local -a parts=(stdout stderr status)
    ((watch == 0 || i == 0)) || parts+=(watch)
    for part in "${parts[@]}"; do
        sum=$work/blocks/$i.$part.sum
        [[ -e $sum ]] || board_failed 3 "no $part came back for $name"
        read -r bytes md5 <"$sum"
        # An empty part sends no line.
        b64=$work/blocks/$i.$part.b64
        [[ -e $b64 ]] || b64=/dev/null
        kept=$results/$i.$name.$part
        partial=$kept.partial
        board_write "$partial" "$in_results" "the $part of $name" base64 -d "$b64"
        if [[ $(wc -c <"$partial") -ne $bytes || $(md5sum <"$partial") != "$md5  -" ]]; then
            rm -f "$partial"
            board_failed 3 "the $part of $name came back damaged"
        fi
        mv "$partial" "$kept"
        partial=
    done
    # The model's part came from the plugin's record, on this side.
    if ((model == 1 && i > 0)); then
        kept=$results/$i.$name.model
        partial=$kept.partial
        if [[ -e $work/blocks/$i.model ]]; then
            board_write "$partial" "$in_results" "the model record of $name" cat "$work/blocks/$i.model"
        else
            board_write "$partial" "$in_results" "the model record of $name" true
        fi
        mv "$partial" "$kept"
        partial=
    fi
    program_status=$(<"$results/$i.$name.status")
    if [[ -z $out ]]; then
        [[ -z $heading ]] || board_write "" "on standard output" "the stdout of $name" echo "$heading"
        board_write "" "on standard output" "the stdout of $name" cat "$results/$i.$name.stdout"
        board_write "" "on standard error" "the stderr of $name" cat "$results/$i.$name.stderr" >&2
        if [[ -e $results/$i.$name.watch ]]; then
            board_write "" "on standard error" "the watch record of $name" \
                echo "== $name (watch record) ==" >&2
            board_write "" "on standard error" "the watch record of $name" cat "$results/$i.$name.watch" >&2
        fi
        if [[ -e $results/$i.$name.model ]]; then
            board_write "" "on standard error" "the model record of $name" \
                echo "== $name (model record) ==" >&2
            board_write "" "on standard error" "the model record of $name" cat "$results/$i.$name.model" >&2
        fi
        rm -f "$results/$i.$name".*
    fi
}

# The program beside the jobs comes first. The board ran the jobs only when
# it was ready; that it ended by itself while they ran is told after them.
beside_name=${names[0]}
beside_fate=
if [[ -n $beside_name ]]; then
    [[ ! -e $work/blocks/beside ]] || beside_fate=$(tr '\n' ' ' <"$work/blocks/beside")
    take_results 0 "== $beside_name (beside) =="
    beside_status=$program_status
    case $beside_fate in
    "ready "*) ;;
    "ended "*) board_failed 3 "the beside program $beside_name ended before it wrote its first line (status $beside_status)" ;;
    "silent "*) board_failed 3 "the beside program $beside_name wrote no line within $beside_bound s" ;;
    *) board_failed 3 "the board told nothing of the beside program $beside_name" ;;
    esac
fi

overall=0
for ((i = 1; i <= n; i++)); do
    heading=
    [[ $n == 1 && -z $beside_name ]] || heading="== ${names[i]} =="
    take_results "$i" "$heading"
    ((program_status == 0)) || overall=1
done
if [[ -n $beside_name && $beside_fate != "ready stopped " ]]; then
    board_failed 3 "the beside program $beside_name ended by itself while the jobs ran (status $beside_status)"
fi
exit $overall
