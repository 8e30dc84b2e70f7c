#!/usr/bin/env bash
# Usage: packages_test.sh [commands|missing|header]...
#        (run by CTest in the host build; with no case named, all cases run)
#
# The list of what the suite needs from Debian, scripts/packages.txt,
# against the scripts that need it: every command a shell script of the
# project calls must come from a package of a minimal Debian or of the
# list (or what those depend on), so that a fresh machine with the list
# installed has it. And the scripts that read the list name what is
# missing, and which steps need it, when they cannot install it; and the
# model's header comes without a change to the machine's apt.
source "$(dirname "$0")/../support/e2e_lib.sh"
source_tree=$(cd "$(dirname "$0")/../.." && pwd)

# The scripts that run on the board's busybox, whose applets are the
# board's own, not the host's packages.
board_side=(board/board_init.sh)

# Commands that run the command that follows their options: the check
# looks at that one too. WRAPPER|its options that take a value|how many
# words follow the options before the command.
wrappers=("exec||0" "command||0" "env|-u -S -C|0" "timeout|-k -s --kill-after --signal|1" "nice|-n|0"
    "setsid||0" "xargs|-n -I -d -L -P -s -a -E|0" "flock|-w -E|1" "taskset||1")

# called FILE writes "LINE WORD..." for each simple command of the shell
# script FILE whose words are literal (a word with an expansion or quotes
# in part is written as the one word "?"): shfmt parses it, so a command
# in a pipeline, a substitution, a function or a condition counts as any.
called() {
    shfmt --to-json <"$1" | jq -r '
        def word: if (.Parts | length) == 1 and (.Parts[0].Type == "Lit" or .Parts[0].Type == "SglQuoted")
            and ((.Parts[0].Value // "") | test("^[^[:space:]]+$")) then .Parts[0].Value else "?" end;
        .. | objects | select(.Type == "CallExpr" and (.Args // [] | length) > 0)
        | "\(.Pos.Line) \([.Args[] | word] | join(" "))"'
}

# defined FILE writes the names of the functions FILE defines.
defined() {
    shfmt --to-json <"$1" | jq -r '.. | objects | select(.Type == "FuncDecl") | .Name.Value'
}

# command_of WORD...: the command that WORD... runs, the wrappers' own
# options and arguments passed over, as "WORD" (or "?" when it is not
# literal); nothing when it runs no command (command -v).
command_of() {
    local row name valued count
    while (($# > 0)); do
        for row in "${wrappers[@]}"; do
            IFS='|' read -r name valued count <<<"$row"
            [[ $1 == "$name" ]] && break
            name=
        done
        if [[ -z $name ]]; then
            echo "$1"
            return
        fi
        shift
        [[ $name != command || ${1-} != -[vV] ]] || return 0
        while (($# > 0)) && [[ $1 == -* || ($name == env && $1 == *=*) ]]; do
            [[ " $valued " != *" $1 "* ]] || shift
            shift
        done
        (($# >= count)) || return 0
        shift "$count"
    done
}

# owner PATH: the installed package that holds the file (dpkg knows a file
# of a merged /usr by either of its names), or nothing.
owner() {
    local path package
    for path in "$1" "${1/#\/usr\/bin\//\/bin\/}" "${1/#\/usr\/sbin\//\/sbin\/}" "/usr$1"; do
        package=$(dpkg-query -S "$path" 2>/dev/null | awk -F': ' '$2 == p { sub(/:.*/, "", $1); print $1; exit }' p="$path")
        [[ -z $package ]] || { echo "$package"; return 0; }
    done
}

case_commands() {
    local rows package probe file line words name path found
    local -a roots=(apt) files=()
    declare -A brings=() probes=() functions=() builtins=() checked=()
    if ! command -v shfmt >/dev/null || ! command -v jq >/dev/null; then
        suite_fail "the commands check needs shfmt and jq (scripts/setup.sh installs them)"
        return
    fi
    rows=$(awk '!/^#/ && NF' "$source_tree/scripts/packages.txt")
    while read -r package probe _; do
        roots+=("$package")
        probes[$probe]=$package
    done <<<"$rows"
    # A minimal Debian: the essential and required packages, and apt.
    while read -r package; do roots+=("$package"); done < <(dpkg-query -W \
        -f='${db:Status-Abbrev} ${Package} ${Essential} ${Priority}\n' | awk '$1 == "ii" && ($3 == "yes" || $4 == "required") { print $2 }')
    # What they bring: themselves and what they depend on, as installed.
    while read -r package; do brings[${package%%:*}]=1; done < <(apt-cache depends --recurse --installed \
        --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances "${roots[@]}" 2>/dev/null |
        grep -v '^[ <]')
    for name in $(compgen -b) $(compgen -k); do builtins[$name]=1; done
    local -a listed=()
    mapfile -t listed < <(cd "$source_tree" && git ls-files -- '*.sh' .ci/run)
    for file in "${listed[@]}"; do
        [[ " ${board_side[*]} " != *" $file "* ]] || continue
        if ! defined "$source_tree/$file" >"$SUITE_TMP/defined" 2>"$SUITE_TMP/parse"; then
            suite_fail "$file: shfmt reads it"
            sed 's/^/  /' "$SUITE_TMP/parse"
            continue
        fi
        while read -r name; do functions[$name]=1; done <"$SUITE_TMP/defined"
        files+=("$file")
    done
    found=0
    for file in "${files[@]}"; do
        if ! called "$source_tree/$file" >"$SUITE_TMP/called" 2>"$SUITE_TMP/parse"; then
            suite_fail "$file: its calls are read"
            sed 's/^/  /' "$SUITE_TMP/parse"
            found=1
            continue
        fi
        while read -r line words; do
            # shellcheck disable=SC2086 # the words are split as the script's were
            name=$(command_of $words)
            [[ -n $name && $name != "?" && $name != */* ]] || continue
            [[ -z ${builtins[$name]-} && -z ${functions[$name]-} && -z ${checked[$name]-} ]] || continue
            checked[$name]=1
            path=$(command -v "$name" 2>/dev/null || true)
            package=
            [[ -z $path ]] || package=$(owner "$path")
            [[ -z $path || -n $package ]] || package=$(owner "$(readlink -f "$path")")
            if [[ -n $package && -n ${brings[$package]-} ]]; then
                continue
            elif [[ -n ${probes[$name]-} ]]; then
                continue
            fi
            found=1
            if [[ -n $package ]]; then
                suite_fail "$file:$line calls $name, from $package, which scripts/packages.txt does not bring"
            else
                suite_fail "$file:$line calls $name, which no package of scripts/packages.txt brings (${path:-not on this machine})"
            fi
        done <"$SUITE_TMP/called"
    done
    ((found == 1)) || suite_pass "every command the ${#files[@]} scripts call comes from a minimal Debian or scripts/packages.txt"
    # The check finds a call it must refuse: one of a package that the list
    # does not bring, planted in a script of its own.
    # shellcheck disable=SC2016 # the planted script's own substitution
    printf '%s\n' '#!/usr/bin/env bash' 'if true; then x=$(cowsay hello | tr a b); fi' >"$SUITE_TMP/planted.sh"
    expect_eq "the check reads the calls inside a condition, a substitution and a pipeline" "cowsay tr true" \
        "$(called "$SUITE_TMP/planted.sh" | awk '$1 == 2 { print $2 }' | sort | xargs)"
    expect_eq "the check passes over timeout's options to the command" "qemu-system-arm" \
        "$(command_of timeout --foreground -k 10 1800 qemu-system-arm -M virt)"
    expect_eq "command -v runs nothing" "" "$(command_of command -v cowsay)"
}

# Without root, with a list that names packages that are not here: setup
# and the board name the sudo line and the steps that need them, and only
# a missing package of the builds stops setup.
case_missing() {
    local tree=$SUITE_TMP/missing_tree row step words whose status
    # without_root COMMAND... runs the command as nobody (as this user, when
    # it is not root), with the scratch cache and home.
    without_root() {
        local -a as=()
        [[ $(id -u) -ne 0 ]] || as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        suite_capture "${as[@]}" env HOME="$SUITE_TMP/home" BOARD_CACHE="$SUITE_TMP/cache" "$@"
    }
    mkdir -p "$tree/scripts" "$tree/board" "$SUITE_TMP/cache/qemu-plugin" "$SUITE_TMP/home"
    # The model's header and QEMU's cache plugin as the machine has them, if
    # it does, so that setup goes on without fetching them.
    cp "${BOARD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cortex-a72-board}"/qemu-plugin/{qemu-plugin.h,libcache.so} \
        "$SUITE_TMP/cache/qemu-plugin/" 2>/dev/null || true
    # The other user reaches the scratch folder and writes in its cache.
    chmod a+x "$SUITE_TMP"
    chmod -R a+rwX "$SUITE_TMP/cache" "$SUITE_TMP/home"
    cp "$source_tree"/scripts/{setup.sh,script_help.sh,packages.sh} "$tree/scripts/"
    cp "$source_tree"/board/* "$tree/board/"
    # The step of the absent package | the steps the message names | whose
    # package the labels call it | setup's exit status.
    for row in "tests|the tests and the boards|the tests|0" "build|the builds and the boards|the builds|1"; do
        IFS='|' read -r step words whose status <<<"$row"
        {
            grep -v '^[^#]' "$source_tree/scripts/packages.txt"
            echo "suite-absent-tool   /nonexistent/suite-absent-tool   $step,boards"
        } >"$tree/scripts/packages.txt"
        chmod -R a+rX "$tree"
        without_root bash "$tree/scripts/setup.sh"
        expect_eq "setup without root, a package of $step missing: its message" \
            "setup: missing packages, which $words need; install them with: sudo apt-get install suite-absent-tool" \
            "$(head -n 1 "$SUITE_ERR")"
        expect_eq "setup without root, a package of $whose missing: exit status" "$status" "$SUITE_STATUS"
    done
    without_root bash "$tree/board/board.sh" --prepare
    expect_eq "board.sh without root, a package of the boards missing: exit status" 5 "$SUITE_STATUS"
    expect_eq "board.sh without root, a package of the boards missing: its message" \
        "board: missing packages, which the boards need; install them with: sudo apt-get install suite-absent-tool" \
        "$(head -n 1 "$SUITE_ERR")"
}

# The model's header fetched into a new cache and QEMU's cache plugin built
# beside it: apt's sources, lists and cache of the machine are as they
# were, the header is the one the plugin is written for, and the cache
# plugin a shared object with QEMU's entry point for plugins.
case_header() {
    local cache=$SUITE_TMP/header_cache before after
    if ! command -v qemu-system-aarch64 >/dev/null; then
        suite_skip "the header's fetch" "no qemu-system-arm here, whose source holds it"
        return
    fi
    # Every name with its size and time of change, so that a file written
    # again shows too.
    apt_state() {
        find /etc/apt /var/lib/apt/lists /var/cache/apt -maxdepth 2 -printf '%p %s %T@\n' 2>/dev/null | sort
    }
    before=$(apt_state)
    suite_capture env BOARD_CACHE="$cache" bash "$source_tree/scripts/setup.sh"
    after=$(apt_state)
    expect_eq "setup fetches the header: exit status" 0 "$SUITE_STATUS"
    expect_eq "setup fetches the header and builds the cache plugin: its last lines" \
        "setup: $cache/qemu-plugin/qemu-plugin.h setup: $cache/qemu-plugin/libcache.so" \
        "$(tail -n 2 "$SUITE_OUT" | tr '\n' ' ' | sed 's/ $//')"
    expect_eq "the cache plugin's entry point" qemu_plugin_install \
        "$(nm -D --defined-only "$cache/qemu-plugin/libcache.so" 2>/dev/null | awk '$3 == "qemu_plugin_install" { print $3 }')"
    expect_eq "the header's SHA-256" "$(sed -n 's/^plugin_header_sha256=//p' "$source_tree/scripts/setup.sh")" \
        "$(sha256sum <"$cache/qemu-plugin/qemu-plugin.h" 2>/dev/null | cut -d' ' -f1)"
    expect_eq "what the fetch changed in apt's sources, lists and cache" "" \
        "$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' || true)"
}

suite_cases "commands missing header" "$@"
suite_finish
