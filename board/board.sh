#!/usr/bin/env bash
# Usage: board/board.sh [OPTIONS] PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
#        board/board.sh [--cpu NAME] --prepare [PROGRAM...]
#
# Runs programs of the Arm build on an emulated Arm board: QEMU's virt
# machine with one of the processors under --cpu below, booting Debian's
# own kernel for it with its perf_event subsystem and Arm PMU driver:
# armhf, or, for a 64-bit processor, arm64, which runs the same 32-bit
# programs in its compat mode and counts with its armv8 PMU driver. Every
# instruction takes one tick of the emulated clock (-icount shift=0), so
# instructions retired and cycles count exactly; the caches,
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
# With --plugin 'FILE[,ARG...]' QEMU loads one more plugin, FILE (a name
# without a comma) with its arguments ARG (KEY=VALUE, as the plugin takes
# them), beside the model or alone; --witness loads QEMU's own cache plugin,
# contrib/plugins/cache.c of Debian's qemu source, which scripts/setup.sh
# builds into the cache (qemu-plugin/libcache.so), with the Cortex-A72's
# caches: the L1D 32 KiB of 2 ways, the L1I 48 KiB of 3 ways, the L2 1 MiB
# (or --model-l2's size) of 16 ways, lines of 64 bytes, true LRU
# (evict=lru). That plugin counts the whole board, kernel and every
# process, from boot to exit, one access per memory access QEMU makes and
# one instruction fetch per instruction, by physical address. What the
# plugins write (QEMU's plugin log, -d plugin) goes to plugin.log in the
# --out folder, or, without --out, onto standard error after every job's
# results, under a "== plugin log ==" line.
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
#   --cpu NAME       the board's processor, one of these:
#   --beside 'PROGRAM ARG...'
#                    run PROGRAM with its ARGs (one word, split at blanks)
#                    beside the jobs, as above
#   --under 'PROGRAM ARG...'
#                    run every job under PROGRAM with its ARGs, as above
#   --watch          run the jobs with the watch preloaded, as above
#   --model          run the model beside the board, as above
#   --model-l2 BYTES the modelled L2's size (default 1 MiB, 1048576), one
#                    the model can have (16 ways of 64-byte lines in a power
#                    of two of sets), as the check beside its plugin says
#   --model-prefetch on|off
#                    the modelled load-side prefetcher on (the default, as
#                    the core's) or off (as its disable bit sets it)
#   --model-plugin FILE
#                    the model's plugin (default: the host build's, as above)
#   --plugin 'FILE[,ARG...]'
#                    load the plugin FILE with its ARGs too, as above
#   --witness        load QEMU's cache plugin with the Cortex-A72's caches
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
# cannot be installed (or fetched), --witness's plugin among it; 128+N
# when the signal N (TERM, INT or HUP) ended it, passed on to QEMU, which it waits for. When QEMU ends with
# an error, its own last message is told on standard error. Each result is
# written under a temporary name and renamed once whole and checked, so
# after a failure the --out folder holds the results that came back whole
# and nothing partial.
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
# The suite's shared helpers lie beside this script in the build's board
# folder and the installed suite, and in scripts/ of the source tree.
board_folder=$(dirname "$0")
helpers=$board_folder
[[ -e $helpers/script_help.sh ]] || helpers=$board_folder/../scripts
# shellcheck source=../scripts/script_help.sh
source "$helpers/script_help.sh"
# shellcheck source=../scripts/packages.sh
source "$helpers/packages.sh"
# Its own parts, beside it; the first ends on failures and writes files for
# the others.
source "$board_folder/board_write.sh"
source "$board_folder/board_cpus.sh"
source "$board_folder/board_options.sh"
source "$board_folder/board_jobs.sh"
source "$board_folder/board_cache.sh"
source "$board_folder/board_fetch.sh"
source "$board_folder/board_device_tree.sh"
source "$board_folder/board_image.sh"
source "$board_folder/board_boot.sh"
source "$board_folder/board_results.sh"
usage="usage: board/board.sh [--build DIR] [--out DIR] [--timeout SECS] [--user UID] [--paranoid N]
                     [--cpu $processor_choice] [--beside 'PROGRAM ARG...']
                     [--under 'PROGRAM ARG...'] [--watch]
                     [--model [--model-l2 BYTES] [--model-prefetch on|off]
                              [--model-plugin FILE]]
                     [--plugin 'FILE[,ARG...]'] [--witness]
                     PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
       board/board.sh [--cpu NAME] --prepare [PROGRAM...]
A PROGRAM perf (no /) is Debian's perf for armhf, which the board prepares."

# The command line and the jobs, checked before anything is prepared.
board_options "$@"
board_jobs "${program_args[@]}"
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
# The kernel it boots, as the manifest names it just after prepare_host
# checked the file against it.
booted_kernel=$(kernel_record)

board_image
board_boot
results_folder
boot_ended
board_results
