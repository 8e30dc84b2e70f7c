#!/usr/bin/env bash
# Usage: scripts/board.sh [OPTIONS] PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
#        scripts/board.sh --prepare
#
# Runs programs of the Arm build on an emulated 32-bit Arm board: QEMU's
# virt machine with a Cortex-A15 (or, with --cpu, a Cortex-A7), booting
# Debian's own armhf kernel with its perf_event subsystem and Arm PMU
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
# is named when the board fails).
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
# With --watch every job (not the program beside them) runs with the
# build's watch, tools/libperf_watch.so, preloaded, which records each
# counting window's enabled and running times of its counters (the format
# is in perf_watch/perf_watch.cpp). Each job's record comes back as a fourth
# part, N.PROGRAM.watch in the --out folder (empty when the job recorded
# nothing), or, without --out, onto this command's standard error after the
# job's own, under a "== PROGRAM (watch record) ==" line. The jobs'
# standard output, standard error and status are what they are without it.
#
# Options:
#   --build DIR      the Arm build whose programs run (default: build/arm);
#                    a PROGRAM with a / in it is a file of its own
#   --out DIR        the folder for the results (made if missing; it must
#                    be empty)
#   --timeout SECS   the bound on the whole boot (default: 1800)
#   --user UID       run the programs as that user and group id
#   --paranoid N     set perf_event_paranoid to N before the programs run
#   --cpu NAME       the board's processor: cortex-a15 (the default; its
#                    PMU has 7 counters) or cortex-a7 (5 counters)
#   --beside 'PROGRAM ARG...'
#                    run PROGRAM with its ARGs (one word, split at blanks)
#                    beside the jobs, as above
#   --under 'PROGRAM ARG...'
#                    run every job under PROGRAM with its ARGs, as above
#   --watch          run the jobs with the watch preloaded, as above
#   --prepare        only install and fetch what the board needs
#
# Exit status: 0 when every program exited 0; 1 when every program ran and
# one or more exited otherwise; 2 for bad usage; 3 when the board failed
# (it did not boot, or ended before handing back every result, or the
# --beside program ended before it wrote its first line, wrote none in
# time, or ended by itself while the jobs ran); 4 when the
# boot outlasted the time-out; 5 when what the board needs is missing and
# cannot be installed.
#
# The kernel, busybox and the board's device trees, one for each processor,
# are kept in a cache folder outside the source tree: $BOARD_CACHE, or
# ~/.cache/cortex-a72-board.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/board.sh [--build DIR] [--out DIR] [--timeout SECS] [--user UID] [--paranoid N]
                       [--cpu cortex-a15|cortex-a7] [--beside 'PROGRAM ARG...']
                       [--under 'PROGRAM ARG...'] [--watch]
                       PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
       scripts/board.sh --prepare"
cache=${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}

# The emulated board, without its processor. highmem=off keeps every
# device below 4 GiB, where a 32-bit kernel without LPAE reaches it; 2 GiB
# leave room for stride_scan's 1 GiB array.
# (The commas are QEMU's own option syntax, not separators.)
# shellcheck disable=SC2054
qemu_board=(qemu-system-arm -M virt,highmem=off -smp 1 -m 2048
    -icount shift=0 -nodefaults -display none -monitor none -no-reboot)
# The processors the board can have, the first the default. The kernel's
# armv7 PMU driver, named by the device tree, reads the number of counters
# from the processor: QEMU gives the Cortex-A15 six event counters and the
# Cortex-A7 four, each beside the cycle counter.
processors=(cortex-a15 cortex-a7)
# How long the board waits for a --beside program's first line, in seconds
# of the board's own time.
beside_bound=60
kernel_command_line="console=ttyAMA0 quiet panic=-1"

fail() {
    echo "board: $2" >&2
    exit "$1"
}

# ---- what the board needs on the host ----

# prepare_host installs the emulator and the image tools, and fetches the
# kernel and busybox into the cache, once. It runs under a lock, so boards
# started side by side on a fresh machine install and fetch them once.
prepare_host() {
    mkdir -p "$cache"
    exec 9>"$cache/lock"
    flock 9
    local -a missing=()
    command -v qemu-system-arm >/dev/null || missing+=(qemu-system-arm)
    command -v dtc >/dev/null || missing+=(device-tree-compiler)
    command -v cpio >/dev/null || missing+=(cpio)
    command -v arm-linux-gnueabihf-readelf >/dev/null || missing+=(binutils-arm-linux-gnueabihf)
    [[ -e /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 ]] || missing+=(libc6-armhf-cross)
    if ((${#missing[@]} > 0)); then
        if [[ $(id -u) -ne 0 ]]; then
            fail 5 "missing packages; install them with: sudo apt-get install ${missing[*]}"
        fi
        echo "board: installing ${missing[*]}" >&2
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
    [[ -s $cache/vmlinuz && -x $cache/busybox ]] || fetch_guest
    local processor
    for processor in "${processors[@]}"; do
        [[ -s $cache/board-$processor.dtb ]] || make_device_tree "$processor"
    done
    exec 9>&-
}

# fetch_guest downloads Debian's armhf kernel (the one linux-image-armmp
# depends on today) and busybox-static, and keeps the two files needed.
fetch_guest() {
    if ! dpkg --print-foreign-architectures | grep -qx armhf; then
        if [[ $(id -u) -ne 0 ]]; then
            fail 5 "the armhf packages are not known here; run: sudo dpkg --add-architecture armhf && sudo apt-get update"
        fi
        dpkg --add-architecture armhf
        apt-get update -qq
    fi
    local kernel
    kernel=$(apt-cache depends linux-image-armmp:armhf | awk '/Depends: linux-image-/ { sub(/:armhf$/, "", $2); print $2; exit }')
    [[ -n $kernel ]] || fail 5 "cannot tell which kernel package linux-image-armmp:armhf depends on"
    local work
    work=$(mktemp -d)
    echo "board: fetching $kernel and busybox-static for armhf into $cache" >&2
    (cd "$work" && apt-get download -q "$kernel:armhf" busybox-static:armhf >/dev/null 2>&1) ||
        { rm -rf "$work"; fail 5 "cannot download $kernel:armhf and busybox-static:armhf"; }
    dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
    dpkg-deb -x "$work"/busybox-static_*.deb "$work/busybox"
    cp "$work"/kernel/boot/vmlinuz-* "$cache/vmlinuz.new"
    cp "$work/busybox/bin/busybox" "$cache/busybox.new"
    echo "$kernel" >"$cache/kernel-package"
    mv "$cache/vmlinuz.new" "$cache/vmlinuz"
    mv "$cache/busybox.new" "$cache/busybox"
    rm -rf "$work"
}

# make_device_tree PROCESSOR takes the virt board's own device tree with
# that processor and gives its empty pmu node the processor's PMU and its
# interrupt (PPI 7, level high, as QEMU wires it for every processor);
# without them the kernel finds no PMU and refuses every hardware event.
make_device_tree() {
    local work
    work=$(mktemp -d)
    "${qemu_board[@]}" -cpu "$1" -machine dumpdtb="$work/virt.dtb" >/dev/null 2>&1
    dtc -q -I dtb -O dts "$work/virt.dtb" >"$work/virt.dts"
    awk -v pmu="arm,$1-pmu" '
        /^\tpmu \{$/ { print; print "\t\tcompatible = \"" pmu "\";"; print "\t\tinterrupts = <0x01 0x07 0x104>;"; found = 1; next }
        { print }
        END { exit !found }' "$work/virt.dts" >"$work/board.dts" ||
        { rm -rf "$work"; fail 5 "the virt board's device tree has no pmu node"; }
    dtc -q -I dts -O dtb -o "$cache/board-$1.dtb.new" "$work/board.dts"
    mv "$cache/board-$1.dtb.new" "$cache/board-$1.dtb"
    rm -rf "$work"
}

# ---- the guest image ----

# add_libraries IMAGE FILE... copies into IMAGE/lib the loader and every
# shared library the files need, found in the cross toolchain's folder.
add_libraries() {
    local image=$1
    shift
    local libs=/usr/arm-linux-gnueabihf/lib
    local -a pending=("$@")
    cp "$libs/ld-linux-armhf.so.3" "$image/lib/"
    while ((${#pending[@]} > 0)); do
        local file=${pending[0]}
        pending=("${pending[@]:1}")
        local lib
        for lib in $(arm-linux-gnueabihf-readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            [[ -e $image/lib/$lib ]] && continue
            [[ -e $libs/$lib ]] || fail 3 "$file needs $lib, which is not in $libs"
            cp -L "$libs/$lib" "$image/lib/$lib"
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
timeout_seconds=1800
user=0
paranoid=
cpu=${processors[0]}
beside=
under=
watch=0
prepare_only=0
while (($# > 0)); do
    case $1 in
    --build) build=${2:?$usage}; shift 2 ;;
    --out) out=${2:?$usage}; shift 2 ;;
    --timeout) timeout_seconds=${2:?$usage}; shift 2 ;;
    --user) user=${2:?$usage}; shift 2 ;;
    --paranoid) paranoid=${2:?$usage}; shift 2 ;;
    --cpu) cpu=${2:?$usage}; shift 2 ;;
    --beside) beside=${2?$usage}; shift 2 ;;
    --under) under=${2?$usage}; shift 2 ;;
    --watch) watch=1; shift ;;
    --prepare) prepare_only=1; shift ;;
    --help) echo "$usage"; exit 0 ;;
    --) shift; break ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
    esac
done
[[ $timeout_seconds =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
[[ $user =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
[[ -z $paranoid || $paranoid =~ ^-?[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
[[ $cpu =~ ^[a-z0-9-]+$ && " ${processors[*]} " == *" $cpu "* ]] ||
    fail 2 "not a processor of the board: $cpu (it has: ${processors[*]})"
# The --beside word, split at blanks into the program and its arguments.
beside_words=()
[[ -z $beside ]] || read -r -d '' -a beside_words <<<"$beside" || true
[[ -z $beside || ${#beside_words[@]} -gt 0 ]] || fail 2 "--beside names no program"
under_words=()
[[ -z $under ]] || read -r -d '' -a under_words <<<"$under" || true
[[ -z $under || ${#under_words[@]} -gt 0 ]] || fail 2 "--under names no program"

((prepare_only == 1 || $# > 0)) || { echo "$usage" >&2; exit 2; }
prepare_host
((prepare_only == 0)) || exit 0

# ---- the image: busybox, the loader and libraries, the programs, the jobs ----

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/image
mkdir -p "$image"/{bin,lib,suite,board,dev,proc,sys,tmp}
cp "$cache/busybox" "$image/bin/busybox"
# The init script starts on busybox's sh and installs the other applets.
ln -s busybox "$image/bin/sh"
# board_init.sh lies beside this script, in the source tree and installed.
cp "$(dirname "$0")/board_init.sh" "$image/init"
chmod 755 "$image/init"

# add_program PROGRAM copies a program of the build (or, when PROGRAM has
# a / in it, that file) into the image and sets name to its name there.
add_program() {
    local file=$1
    [[ $file == */* ]] || file=$build/programs/$file
    name=${file##*/}
    [[ $name =~ ^[A-Za-z0-9_.-]+$ ]] || fail 2 "not a program name: $name"
    [[ -f $file ]] || fail 2 "no such program: $file"
    [[ -e $image/suite/$name ]] || cp "$file" "$image/suite/$name"
}

# add_job COMMAND WORD... writes a line of the jobs: the init script's
# COMMAND with the words quoted for the guest's sh.
add_job() {
    local line=$1 word
    shift
    for word in "$@"; do line+=" $(quote "$word")"; done
    echo "$line" >>"$jobs"
}

jobs=$image/board/jobs
: >"$jobs"
# The watch goes into the image's library folder, where the loader finds
# it by its name.
watch_library=$build/tools/libperf_watch.so
if ((watch == 1)); then
    [[ -f $watch_library ]] || fail 2 "no watch in the build: $watch_library"
    cp "$watch_library" "$image/lib/"
    add_job board_watch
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
image_objects=("$image"/suite/*)
((watch == 0)) || image_objects+=("$image/lib/libperf_watch.so")
add_libraries "$image" "${image_objects[@]}"
(cd "$image" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"$work/initrd"

# ---- the boot ----

if [[ -n $out ]]; then
    mkdir -p "$out"
    [[ -z $(ls -A "$out") ]] || fail 2 "the results folder $out is not empty"
    results=$out
else
    results=$work/results
    mkdir -p "$results"
fi
console=$work/console
status=0
# In the foreground, timeout stays in this script's process group, so that
# a signal to the group (the runner passes its interruption on so) ends
# QEMU too rather than leaving the board running.
timeout --foreground -k 10 "$timeout_seconds" "${qemu_board[@]}" -cpu "$cpu" -kernel "$cache/vmlinuz" \
    -initrd "$work/initrd" -dtb "$cache/board-$cpu.dtb" -append "$kernel_command_line" \
    -serial "file:$console" >"$work/qemu.out" 2>&1 </dev/null || status=$?

# Take the marked blocks out of the console; the rest is the console log.
# Each block is decoded and checked against its byte count and MD5 sum.
# The lines that tell what became of the program beside the jobs stay in
# the log and are kept apart too.
mkdir "$work/blocks"
tr -d '\r' <"$console" | awk -v dir="$work/blocks" '
    block == "" && /^@@board [0-9]+ (stdout|stderr|status|watch) [0-9]+ [0-9a-f]+$/ {
        block = $2 " " $3; file = dir "/" $2 "." $3
        print $4, $5 > (file ".sum"); close(file ".sum"); next }
    block != "" && $0 == "@@board " block " end" { close(file ".b64"); block = ""; next }
    block != "" && /^[A-Za-z0-9+\/=]+$/ { print >> (file ".b64"); next }
    /^@@board done$/ { print "done" > (dir "/done"); next }
    /^@@board beside [a-z]+$/ { print $3 > (dir "/beside") }
    { print }' >"$results/console.log"
cat "$work/qemu.out" >>"$results/console.log"

# board_failed CODE MESSAGE ends with the board's failure, keeping the
# console log where the message says.
board_failed() {
    local log=$results/console.log
    if [[ -z $out ]]; then
        log=$(mktemp "${TMPDIR:-/tmp}/board-console.XXXXXX")
        cp "$results/console.log" "$log"
    fi
    fail "$1" "$2 (console: $log)"
}
if ((status == 124 || status == 137)); then
    board_failed 4 "the board did not finish within $timeout_seconds s"
fi
[[ -e $work/blocks/done ]] || board_failed 3 "the board ended before handing back every result (qemu exit status $status)"

# take_results N [HEADING] decodes the standard output, standard error and status of
# program N into the results folder, and for a job with --watch its
# record, checking each against its byte count and MD5 sum, and sets
# program_status. Without --out it shows them on this command's own output
# and error instead, under HEADING if one is given, the record after the
# standard error under a line of its own.
take_results() {
    local i=$1 heading=${2-} name=${names[$1]} part sum bytes md5
    local -a parts=(stdout stderr status)
    ((watch == 0 || i == 0)) || parts+=(watch)
    for part in "${parts[@]}"; do
        sum=$work/blocks/$i.$part.sum
        [[ -e $sum ]] || board_failed 3 "no $part came back for $name"
        read -r bytes md5 <"$sum"
        touch "$work/blocks/$i.$part.b64"
        base64 -d <"$work/blocks/$i.$part.b64" >"$results/$i.$name.$part"
        if [[ $(wc -c <"$results/$i.$name.$part") -ne $bytes ||
            $(md5sum <"$results/$i.$name.$part" | cut -d' ' -f1) != "$md5" ]]; then
            board_failed 3 "the $part of $name came back damaged"
        fi
    done
    program_status=$(<"$results/$i.$name.status")
    if [[ -z $out ]]; then
        [[ -z $heading ]] || echo "$heading"
        cat "$results/$i.$name.stdout"
        cat "$results/$i.$name.stderr" >&2
        if [[ -e $results/$i.$name.watch ]]; then
            echo "== $name (watch record) ==" >&2
            cat "$results/$i.$name.watch" >&2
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
