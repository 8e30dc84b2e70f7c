#!/usr/bin/env bash
# Usage: scripts/fresh_machine.sh [COMMAND...]
#
# Runs the suite's commands on a new minimal Debian made for this one run,
# as CI does (.ci/run), so that everything they need must come from the
# suite's own install steps and none from what this machine happens to
# have. As root, on Debian, it makes the machine with Debian's mmdebstrap
# (installed first when missing): the minbase variant of this machine's
# release with git and ca-certificates, from this machine's own apt sources,
# in a new folder under /var/tmp (on the disk, not a small tmpfs), which it
# names. It copies the tree into it as /work/suite (the files git tracks or
# does not ignore, as they are now, and .git; no build/ or results/), binds
# this machine's /proc, /sys and /dev into it, and runs each COMMAND there
# in turn, in /work/suite, as root, with only PATH, HOME (the empty folder
# /work/home), LANG=C.UTF-8, TERM when set, SUITE_WARNINGS_AS_ERRORS=1, as
# CI builds, and CTEST_OUTPUT_ON_FAILURE=1. A COMMAND is a line for the
# shell, such as 'scripts/build.sh host'; without one, the README's two
# commands run: scripts/test.sh and scripts/run.sh. Each step says how long
# it took as it ends (== STEP: N s).
#
# However the run ends, done, failed or cut by SIGINT, SIGTERM or SIGHUP, it
# ends every process still running in the machine, unmounts everything under
# it and deletes it. A machine that still has something mounted in it is not
# deleted: it is left where it is, named, and the run fails.
#
# Exit status: 0 when every command succeeded; otherwise the status of the
# first that failed (every command runs, and those that failed are named at
# the end); 2 for bad usage; 3 when the machine could not be made, or could
# not be cleared away; 128 + the signal's number when a signal cut the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/script_help.sh"
source "$top/scripts/packages.sh"
usage="usage: scripts/fresh_machine.sh [COMMAND...]"
script_help_if_asked "$0" "$usage" "$@"
for command in "$@"; do
    [[ -n $command && $command != -* ]] || { echo "$usage" >&2; exit 2; }
done
commands=("$@")
((${#commands[@]} > 0)) || commands=(scripts/test.sh scripts/run.sh)

# begin STEP names the step that starts; took says how long it took as it
# ends, as scripts/test.sh does.
begin() {
    echo "== $1 =="
    current=$1
}
took() {
    echo "== $current: $((SECONDS - started)) s"
    started=$SECONDS
    current=
}
started=$SECONDS
current=

# machine_failed WHAT ends the run before or between the commands.
machine_failed() {
    echo "fresh_machine: $1 failed" >&2
    exit 3
}

[[ $(id -u) -eq 0 ]] || machine_failed "making the machine (it needs root, to mount and chroot)"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME-}")
[[ -n $suite ]] || machine_failed "naming this machine's release (/etc/os-release has no VERSION_CODENAME)"
# This machine's own archives, with their updates and security suites, so
# that the new machine installs what this one would.
sources=()
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sources=(/etc/apt/sources.list.d/debian.sources)
elif [[ -f /etc/apt/sources.list ]]; then
    sources=(/etc/apt/sources.list)
fi
packages_missing ci || machine_failed "reading the list of packages"
if ((${#missing_packages[@]} > 0)); then
    echo "fresh_machine: installing ${missing_packages[*]}"
    packages_install ci || true
    ((${#missing_packages[@]} == 0)) || machine_failed "installing ${missing_packages[*]}"
fi

root=
# processes_inside prints the process ids of the processes whose root
# directory is the machine or a folder in it.
processes_inside() {
    find /proc -mindepth 2 -maxdepth 2 -name root \( -lname "$root" -o -lname "$root/*" \) 2>/dev/null |
        awk -F/ '{ print $3 }'
}

# mounted_inside prints the mount points in the machine, as /proc/mounts
# writes them (a blank as \040), the last mounted first.
mounted_inside() {
    awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/mounts | tac
}

# end_processes ends the steps' jobs, each a session and process group of
# its own, led by the job, and every process in the machine: SIGTERM, then
# SIGKILL to what is left 10 s later. It fails when something is left even
# so.
end_processes() {
    local signal i pid
    local -a pids jobs
    mapfile -t jobs < <(jobs -p)
    for signal in TERM KILL; do
        for pid in "${jobs[@]}"; do
            kill -"$signal" -- -"$pid" 2>/dev/null || kill -"$signal" "$pid" 2>/dev/null
        done
        mapfile -t pids < <(processes_inside)
        if ((${#pids[@]} > 0)); then
            echo "fresh_machine: SIG$signal to what still runs in the machine:$(for pid in "${pids[@]}"; do
                printf ' %s (%s)' "$(cat "/proc/$pid/comm" 2>/dev/null)" "$pid"
            done)" >&2
            kill -"$signal" "${pids[@]}" 2>/dev/null
        fi
        for ((i = 0; i < 100; i++)); do
            ! jobs_alive "${jobs[@]}" && [[ -z $(processes_inside) ]] && return 0
            sleep 0.1
        done
    done
    return 1
}

# jobs_alive PID... tells whether a job or a process of its group still runs.
jobs_alive() {
    local pid
    for pid in "$@"; do
        kill -0 "$pid" 2>/dev/null || kill -0 -- -"$pid" 2>/dev/null && return 0
    done
    return 1
}

# unmount_all unmounts everything in the machine. Each mount is made a
# slave first, so that no unmount in the machine can reach this machine's
# own /proc, /sys or /dev, even when a cut left a bind still shared; a lazy
# unmount is the last resort.
unmount_all() {
    local point how
    for how in --recursive --lazy; do
        while read -r point; do
            point=$(printf '%b' "$point")
            mount --make-rslave "$point" 2>/dev/null
            umount --recursive "$how" "$point" 2>/dev/null
        done < <(mounted_inside)
        [[ -n $(mounted_inside) ]] || return 0
        [[ $how == --lazy ]] || echo "fresh_machine: unmounting lazily what is still mounted in the machine" >&2
    done
}

# clear_machine, on every exit, ends what runs in the machine, unmounts it
# and deletes it; with anything still mounted or running in it, it leaves
# it and fails.
clear_machine() {
    local status=$?
    set +e
    trap '' INT TERM HUP
    [[ -n $root && -d $root ]] || exit "$status"
    # The step a failure or a signal cut.
    [[ -z $current ]] || took
    begin "clearing the machine"
    end_processes || {
        echo "fresh_machine: processes still running in the machine: $(processes_inside | tr '\n' ' ')" >&2
        echo "fresh_machine: the machine is left at $root" >&2
        exit 3
    }
    unmount_all
    if [[ -n $(mounted_inside) ]]; then
        echo "fresh_machine: still mounted in the machine, so it is left at $root:" >&2
        mounted_inside | sed 's/^/  /' >&2
        exit 3
    fi
    rm -rf --one-file-system "$root" || {
        echo "fresh_machine: the machine could not be deleted; it is left at $root" >&2
        exit 3
    }
    took
    exit "$status"
}

# cut NAME STATUS: a signal ends the run, through the clean-up.
cut() {
    echo "fresh_machine: $1 cut the run" >&2
    exit "$2"
}
trap clear_machine EXIT
trap 'cut SIGINT 130' INT
trap 'cut SIGTERM 143' TERM
trap 'cut SIGHUP 129' HUP

# in_background COMMAND... runs the command as a job in a session of its own
# and waits for it: bash runs a trap only once the command in the foreground
# has ended, and the clean-up ends the job's processes as one group.
in_background() {
    setsid "$@" </dev/null &
    local status=0
    wait "$!" || status=$?
    return "$status"
}

root=$(mktemp -d /var/tmp/fresh-machine.XXXXXXXX) || machine_failed "making a folder for the machine under /var/tmp"
root=$(cd "$root" && pwd -P)
chmod 755 "$root"
echo "fresh_machine: a new minimal Debian $suite in $root ($(stat -f -c %T "$root"), $(df -h --output=avail "$root" | tail -n 1 | tr -d ' ') free there), with this machine's $(nproc) cores"

begin "making the machine"
in_background mmdebstrap --variant=minbase --include=git,ca-certificates "$suite" "$root" "${sources[@]}" ||
    machine_failed "making the machine with mmdebstrap"
took

begin "copying the tree"
# copy_tree copies the tree's files into the machine, owned by its root.
copy_tree() {
    local file
    local -a files kept=(.git)
    mapfile -d '' files < <(git -C "$top" ls-files -z --cached --others --exclude-standard)
    ((${#files[@]} > 0)) || return 1
    for file in "${files[@]}"; do
        # A tracked file deleted here is not copied.
        [[ ! -e $top/$file && ! -L $top/$file ]] || kept+=("$file")
    done
    mkdir -p "$root/work/suite" "$root/work/home"
    printf '%s\0' "${kept[@]}" | tar -C "$top" --null -T - -cf - | tar -C "$root/work/suite" --no-same-owner -xf -
}
copy_tree || machine_failed "copying the tree into the machine"
for folder in proc sys dev; do
    mount --rbind --make-rslave "/$folder" "$root/$folder" || machine_failed "binding /$folder into the machine"
done
took

# A failed test's output shown with it: the machine, with the tests' logs,
# is gone when the run ends.
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/work/home LANG=C.UTF-8
    SUITE_WARNINGS_AS_ERRORS=1 CTEST_OUTPUT_ON_FAILURE=1)
[[ -z ${TERM-} ]] || environment+=("TERM=$TERM")
first_status=0
failed=()
for command in "${commands[@]}"; do
    begin "$command"
    status=0
    # Signals back to their defaults: bash starts a command in the
    # background with SIGINT and SIGQUIT ignored, which every program in it
    # would inherit.
    in_background chroot "$root" /usr/bin/env --default-signal -i -C /work/suite "${environment[@]}" \
        /bin/bash -c "$command" || status=$?
    took
    if ((status != 0)); then
        failed+=("$command (exit status $status)")
        ((first_status != 0)) || first_status=$status
    fi
done
if ((${#failed[@]} > 0)); then
    echo "fresh_machine: failed on the new machine:" >&2
    printf '  %s\n' "${failed[@]}" >&2
fi
exit "$first_status"
