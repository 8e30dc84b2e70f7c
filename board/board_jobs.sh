#!/usr/bin/env bash
# Usage: source "$board_folder/board_jobs.sh"   (by board.sh, one of its parts)
#
# The programs the board runs (the jobs, the one beside them, the one under
# them, Debian's perf) and the jobs' lines that the guest's /init reads.
# Its variables are board.sh's, set in one part and read in another, which
# a part checked alone cannot show.
# shellcheck disable=SC2154,SC2034

# How long the board waits for a --beside program's first line, in seconds
# of the board's own time.
beside_bound=60
# A job's, --beside's or --under's program named perf (no /) is Debian's,
# from the cache; with_perf tells that a board needs it.
with_perf=0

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

# quote WORD writes WORD in single quotes for the guest's sh.
quote() {
    local q="'\\''"
    printf "'%s'" "${1//\'/$q}"
}

# board_jobs PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]... takes the programs
# and makes the jobs' lines: the watch, the settings and the program under
# the jobs first, then the one beside them, then the jobs; names holds the
# programs by their number (0 the one beside the jobs) and n counts the jobs.
board_jobs() {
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
        # Which L2 sizes the model can have is its own rule, asked of the
        # model's check beside its plugin before any board boots.
        local settings_check said
        settings_check=$(dirname "$model_plugin")/model_settings_check
        if [[ -n $model_l2 && -x $settings_check ]] && ! said=$("$settings_check" "$model_l2" 2>&1); then
            fail 2 "--model-l2 $model_l2: ${said#model_settings_check: }"
        fi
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
}
