#!/usr/bin/env bash
# Usage: docs_commands_test.sh   (run by CTest, which sets SUITE_BIN,
# SUITE_STAND_IN and SUITE_TOP, the source tree)
#
# The commands the README and the pages under docs/ show without their
# output, checked against the suite as it is, so that a renamed option,
# script, program, preset or page fails here instead of leaving the text
# wrong. Every indented block of a page (blank lines within it included,
# as Markdown reads it) is one of:
#
#   a sample, after "<!-- sample: PLACE -->": run by docs_samples_test.sh;
#   code, after "<!-- code -->": C, CMake or JSON, not commands;
#   commands: any other block, every line of which (a line ending in "\"
#     goes on in the next) is a command line.
#
# A command line is split at "&&", "||", ";", "|" and "$(...)" into
# commands, each of which, past its NAME=VALUE assignments, must begin
# with a command this check knows: one of the suite's own (scripts/NAME.sh,
# board.sh, .ci/run, build/host|arm/programs|tools|tests/..., the bare
# suite_runner, counter_check and program names), a few others whose
# arguments name the suite's files (cmake, ctest, cpack, man, groff,
# pkg-config, cc, c++, bash, apt, apt-get, cp, dpkg-deb, lintian, nproc,
# perf), or a file under /tmp that an earlier line makes. A line that begins otherwise
# fails, so that a new kind of block cannot slip by unchecked. What is
# checked:
#
#   - a script, tool or program exists (a path of build/arm/ in this host
#     build, which has the same targets, or for a target of the Arm build
#     alone, declared in its folder's CMakeLists.txt);
#   - each --option is one that the command's usage lines (its --help,
#     up to the first blank line) list; a suite_runner command exists
#     (its --help succeeds) and its options are that command's; a
#     positional word where the usage offers alternatives (host|arm,
#     link_hop|stride_scan) is one of them; the value of --beside and
#     --under is a command of its own;
#   - a measuring program (they take no --help) given concrete arguments
#     accepts them: run under the stand-in, whose refusal of the first
#     open ends it right after its arguments are read, it must not exit 2;
#   - cmake and ctest presets are in CMakePresets.json; cmake --install
#     names a build folder; man NAME a page man/NAME.1; pkg-config NAME a
#     pkg-config file the build installs (cmake/NAME.pc.in); every word
#     that is a path of the tree or of a build exists.
#
# Placeholders are not checked: a word in or with [ ], < >, "..." or in
# capitals (PREFIX, DIR_A, PROGRAM), and comments after " #".
source "$(dirname "$0")/../support/e2e_lib.sh"
: "${SUITE_TOP:?SUITE_TOP must name the source tree}"
build=${SUITE_BIN%/programs}
top=$SUITE_TOP

# blocks FILE writes each indented block of FILE as "@ KIND LINE", then
# "LINE<tab>TEXT" for each of its lines without the indent.
blocks() {
    awk '
        /^<!-- sample: [a-z-]+ -->$/ { mark = "sample"; inside = 0; next }
        $0 == "<!-- code -->" { mark = "code"; inside = 0; next }
        /^$/ { next }
        /^    / {
            if (!inside) print "@ " (mark == "" ? "commands" : mark) " " FNR
            inside = 1
            print FNR "\t" substr($0, 5)
            next
        }
        { inside = 0; mark = "" }' "$1"
}

# The presets of one kind (configure, build, test) in CMakePresets.json.
presets() {
    awk -v kind="\"$1Presets\"" '
        index($0, "Presets\"") { inside = index($0, kind) > 0 }
        inside && match($0, /"name": "[^"]*"/) { print substr($0, RSTART + 9, RLENGTH - 10) }' \
        "$top/CMakePresets.json"
}

# A word the check leaves alone: a placeholder, a glob, a variable.
placeholder() {
    [[ $1 == *[][\<\>*]* || $1 == *...* || $1 == *'$'* || $1 =~ ^[A-Z][A-Z0-9_.]*[a-z]*$ ]]
}

# problems collects what is wrong with the line being checked.
problems=()
problem() { problems+=("$1"); }

# existing_path WORD: a word that names a file of the tree or of a build
# must name one. build/host/ and build/arm/ are this build (the Arm build
# has the same targets; one of its own is declared in its source folder).
existing_path() {
    local word=${1#\$PWD/} rest name
    placeholder "$word" && return 0
    case $word in
    build/host/* | build/arm/*)
        rest=${word#build/*/}
        [[ -e $build/$rest ]] && return 0
        name=${rest##*/}
        if [[ $word == build/arm/* ]] && grep -qE "add_executable\\($name( |\$)" "$top/${rest%/*}/CMakeLists.txt" 2>/dev/null; then
            return 0
        fi
        problem "$word: no such file in the build"
        ;;
    scripts/* | examples/* | man/* | cmake/* | tests/* | counters/* | tools/* | programs/* | perf_stand_in/* | perf_watch/* | docs/* | .ci/*)
        [[ -e $top/$word ]] || problem "$word: no such file in the tree"
        ;;
    esac
}

# Each suite command's usage lines, from its --help (asked once).
declare -A usages
usage_of() {
    local key=$*
    if [[ -z ${usages[$key]+set} ]]; then
        local text
        if text=$("$@" --help 2>/dev/null); then
            usages[$key]=$(sed '/^$/q' <<<"$text")
        else
            usages[$key]=""
        fi
    fi
    printf '%s' "${usages[$key]}"
}

# option_in USAGE OPTION: whether the usage lists the option; takes_value
# USAGE OPTION: whether it is followed there by a value.
option_in() { grep -qE -- "(^|[][ |])$2([]= |]|\$)" <<<"$1"; }
takes_value() { grep -qE -- "(^|[][ |])$2 [^]|[ -]" <<<"$1"; }

# alternatives USAGE: the positional choices of a usage ("host|arm").
alternatives() {
    grep -oE -- "(^|[] ])[a-z_]+(\\|[a-z_]+)+( |\$)" <<<"$1" | head -n 1 | tr -d ' ]' | tr '|' '\n'
}

# Programs whose arguments were run once, and the answer.
declare -A program_answers

# check_program WORD ARG...: a program a board, the runner or the shell
# runs, by name or path, with its arguments.
check_program() {
    local word=$1 name
    shift
    placeholder "$word" && return 0
    case $word in
    /tmp/*) return 0 ;; # made by an earlier line of the page
    perf) return 0 ;;   # Debian's perf, which the board prepares
    esac
    word=${word#\$PWD/}
    if [[ $word == */* ]]; then
        existing_path "$word"
        name=${word##*/}
        case $word in
        build/*/tools/counter_check | build/*/tools/suite_runner)
            check_tool "$name" "$@"
            return
            ;;
        build/*/programs/*) ;;
        *) return 0 ;; # a test's helper, whose path is all there is to check
        esac
    else
        name=$word
        [[ -x $build/programs/$name ]] || {
            problem "$name: no program of the suite"
            return
        }
    fi
    [[ -x $build/programs/$name ]] || return 0
    local arg
    for arg in "$@"; do
        if placeholder "$arg" || [[ $arg == -- ]]; then return 0; fi
    done
    (($# > 0)) || return 0
    local key="$name $*"
    if [[ -z ${program_answers[$key]+set} ]]; then
        local status=0
        PERF_STAND_IN_REFUSE='#1=ENOENT' LD_PRELOAD=$SUITE_STAND_IN "$build/programs/$name" "$@" \
            >/dev/null 2>"$SUITE_TMP/program.err" || status=$?
        program_answers[$key]=$status
        [[ $status != 2 ]] || program_answers[$key]="2: $(head -n 1 "$SUITE_TMP/program.err")"
    fi
    [[ ${program_answers[$key]} != 2* ]] || problem "$key: refused, exit status ${program_answers[$key]}"
}

# check_options USAGE LABEL WORD...: the words of a command after its
# name; sets "positionals" to the words that are not options or values.
positionals=()
check_options() {
    local usage=$1 label=$2 word option
    shift 2
    positionals=()
    while (($# > 0)); do
        word=${1#[}
        word=${word%]}
        shift
        if [[ $word == --?* ]]; then
            option=${word%%=*}
            if ! option_in "$usage" "$option"; then
                problem "$label: its usage lists no $option"
            elif [[ $word != *=* ]] && takes_value "$usage" "$option" && (($# > 0)); then
                case $option in
                --beside | --under) check_command_words "$1" ;;
                esac
                shift
            fi
        else
            positionals+=("$word")
        fi
    done
}

# check_choice USAGE LABEL WORD: a positional word where the usage offers
# alternatives must be one of them (each of "a|b" when the word is a list).
check_choice() {
    local choices word
    choices=$(alternatives "$1")
    [[ -n $choices ]] || return 0
    for word in ${3//|/ }; do
        placeholder "$word" && continue
        grep -qxF -- "$word" <<<"$choices" || problem "$2: $word is none of $(tr '\n' ' ' <<<"$choices")"
    done
}

# check_tool NAME WORD...: counter_check or suite_runner of this build.
check_tool() {
    local name=$1 usage
    shift
    usage=$(usage_of "$build/tools/$name")
    if [[ $name == suite_runner ]]; then
        local command=${1-}
        if [[ -z $command ]] || placeholder "$command"; then return 0; fi
        shift
        usage=$(usage_of "$build/tools/suite_runner" "$command")
        [[ -n $usage ]] || {
            problem "suite_runner $command: no such command"
            return
        }
        name="suite_runner $command"
    fi
    check_options "$usage" "$name" "$@"
    ((${#positionals[@]} > 0)) || return 0
    case $name in
    "suite_runner run") check_programs "${positionals[@]}" ;;
    "suite_runner sweep") check_choice "$usage" "$name" "${positionals[0]}" ;;
    esac
}

# check_programs WORD...: programs with their arguments, "--" between.
check_programs() {
    local -a one=()
    local word
    for word in "$@" --; do
        if [[ $word == -- ]]; then
            ((${#one[@]} == 0)) || check_program "${one[@]}"
            one=()
        else
            one+=("$word")
        fi
    done
}

# check_script PATH WORD...: a script of scripts/, board/board.sh or .ci/run.
check_script() {
    local script=$1 usage
    shift
    [[ -x $top/$script ]] || {
        problem "$script: no such script"
        return
    }
    usage=$(usage_of "$top/$script")
    [[ -n $usage ]] || problem "$script: its --help fails"
    if [[ $script == board/board.sh ]]; then
        # The options come before the first program; what follows a
        # program is its own, up to a "--".
        local -a own=()
        while (($# > 0)) && [[ $1 == -* ]]; do
            own+=("$1")
            if takes_value "$usage" "${1%%=*}" && [[ $1 != *=* ]] && (($# > 1)); then
                own+=("$2")
                shift
            fi
            shift
        done
        check_options "$usage" "$script" "${own[@]}"
        check_programs "$@"
    else
        check_options "$usage" "$script" "$@"
        ((${#positionals[@]} == 0)) || check_choice "$usage" "$script" "${positionals[0]}"
    fi
}

# check_preset KIND WORD...: the word after --preset names a preset.
check_preset() {
    local kind=$1 word
    shift
    while (($# > 1)); do
        word=$1
        shift
        [[ $word == --preset ]] || continue
        presets "$kind" | grep -qxF -- "$1" || problem "$1: no $kind preset of that name in CMakePresets.json"
    done
}

# check_command_words TEXT: one command, its words as the shell splits them.
check_command_words() {
    local text=$1 word
    local -a words=()
    if ! mapfile -t words < <(xargs -n 1 printf '%s\n' <<<"$text" 2>/dev/null); then
        problem "$text: its quotes do not pair"
        return
    fi
    local -a args=()
    for word in "${words[@]}"; do
        case $word in
        [0-9]\>* | \>* | \<*) continue ;; # a redirection
        esac
        args+=("$word")
    done
    # NAME=VALUE assignments: their values may be paths.
    while ((${#args[@]} > 0)) && [[ ${args[0]} =~ ^[A-Z_][A-Z0-9_]*= ]]; do
        existing_path "${args[0]#*=}"
        args=("${args[@]:1}")
    done
    ((${#args[@]} > 0)) || return 0
    local command=${args[0]}
    for word in "${args[@]:1}"; do existing_path "${word#-D*=}"; done
    case $command in
    scripts/*.sh | board/board.sh | .ci/run) check_script "${args[@]}" ;;
    board.sh) check_script board/board.sh "${args[@]:1}" ;;
    suite_runner | counter_check) check_tool "${args[@]}" ;;
    build/host/* | build/arm/* | \$PWD/build/*) check_program "${args[@]}" ;;
    cmake)
        if [[ " ${args[*]} " == *" --build "* ]]; then check_preset build "${args[@]}"; else check_preset configure "${args[@]}"; fi
        local i
        for ((i = 1; i + 1 < ${#args[@]}; i++)); do
            [[ ${args[i]} != --install ]] || [[ -e $build/cmake_install.cmake && ${args[i + 1]} == build/@(host|arm) ]] ||
                problem "cmake --install ${args[i + 1]}: not a build folder"
        done
        ;;
    ctest) check_preset test "${args[@]}" ;;
    man)
        for word in "${args[@]:1}"; do
            [[ $word == -* || $word == */* ]] || [[ -e $top/man/$word.1 ]] || problem "man $word: no page man/$word.1"
        done
        ;;
    pkg-config)
        for word in "${args[@]:1}"; do
            [[ $word == -* ]] || [[ -e $top/cmake/$word.pc.in ]] || problem "pkg-config $word: the build installs no $word.pc"
        done
        ;;
    cpack | groff | cc | c++ | bash | apt | apt-get | cp | dpkg-deb | lintian | nproc | perf) ;; # their paths are checked above
    /tmp/*) ;; # made by an earlier line of the page
    *)
        if [[ -x $build/programs/$command ]]; then
            check_program "${args[@]}"
        else
            problem "$command: not a command this check knows (mark the block <!-- code -->, or teach the check the command)"
        fi
        ;;
    esac
}

# check_line LABEL TEXT: a command line of a page.
check_line() {
    local label=$1 text=$2 command
    problems=()
    if [[ $text == '$ '* ]]; then
        problem "a block of \"\$ COMMAND\" lines with their output is a sample: mark it <!-- sample: PLACE -->, or write what it prints in the text where no test can run it"
    else
        text=$(sed -E 's/(^|[[:space:]])#.*$//' <<<"$text")
        while IFS= read -r command; do
            [[ $command =~ [^[:space:]] ]] || continue
            check_command_words "$command"
        done < <(sed -E 's/\$\(/\n/g; s/\)/\n/g; s/ (&&|\|\||\|) /\n/g; s/; /\n/g' <<<"$text")
    fi
    if ((${#problems[@]} == 0)); then
        suite_pass "$label"
    else
        suite_fail "$label"
        printf '  %s\n' "${problems[@]}"
    fi
}

checked=0
for doc in "$top/README.md" "$top"/docs/*.md; do
    name=${doc#"$top"/}
    kind=""
    pending="" pending_line=""
    while IFS= read -r record; do
        if [[ $record == "@ "* ]]; then
            read -r _ kind _ <<<"$record"
            continue
        fi
        [[ $kind == commands ]] || continue
        line=${record%%$'\t'*}
        text=${record#*$'\t'}
        [[ -n $pending ]] || pending_line=$line
        if [[ $text == *\\ ]]; then
            pending+="${text%\\} "
            continue
        fi
        check_line "$name:$pending_line: $pending$text" "$pending$text"
        pending=""
        checked=$((checked + 1))
    done < <(blocks "$doc")
done
# Pages whose command lines have all gone would pass an empty check.
expect_eq "the pages hold command lines to check" yes "$( ((checked > 0)) && echo yes || echo no)"
suite_finish
