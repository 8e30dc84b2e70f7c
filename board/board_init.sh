#!/bin/sh
# The emulated board's /init, run by busybox's sh inside the guest. It runs
# the jobs that board/board.sh wrote into /board/jobs, one after the other,
# each program's standard output and error into files of its own, and then
# sends every result over the console as a marked block of base64 lines with
# the byte count and the MD5 sum, so that the host can take them apart from
# whatever else the console shows. Then it powers the board off. A program
# to run beside the jobs is started before them and ended after them, and
# its results come back as run 0.
export PATH=/bin
/bin/busybox --install -s /bin

mount -t devtmpfs dev /dev
# The kernel found no /dev/console in the image to start us on.
exec </dev/console >/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs -o mode=1777 tmp /tmp
# Only emergencies from the kernel on the console from here on.
echo 1 >/proc/sys/kernel/printk

runs=/tmp/runs
mkdir -p "$runs"

# board_paranoid LEVEL sets perf_event_paranoid for the jobs that follow.
board_paranoid() {
    echo "$1" >/proc/sys/kernel/perf_event_paranoid
}

# board_user UID makes the jobs that follow run as the user "board" with
# that user and group id.
board_uid=0
board_user() {
    board_uid=$1
    mkdir -p /etc
    echo "root:x:0:0::/:/bin/sh" >/etc/passwd
    echo "board:x:$1:$1::/:/bin/sh" >>/etc/passwd
    echo "root:x:0:" >/etc/group
    echo "board:x:$1:" >>/etc/group
}

# board_watch [model] makes the jobs that follow run with the watch
# preloaded, its record of each job kept beside the job's output; with
# model, the watch with the model's marks, each job told its number.
board_watch=0
board_watch_library=libperf_watch.so
board_watch() {
    board_watch=1
    [ "${1-}" != model ] || board_watch_library=libperf_watch_model.so
}

# board_under PROGRAM [ARGS...] makes the jobs that follow run under
# /suite/PROGRAM with the arguments, the job's program and its arguments
# after them. The words hold no blanks (board.sh split them there).
board_under=
board_under() {
    program=$1
    shift
    board_under="/suite/$program $*"
}

# board_beside SECONDS PROGRAM [ARGS...] starts /suite/PROGRAM with the
# arguments in the background, as root and in an empty environment but for
# PATH, as run 0, and waits at most SECONDS for the first line on its
# standard output, its sign that it is ready. The console is told
# "@@board beside ready", or "ended" when it ended before that line, or
# "silent" when it wrote none in time; then it is ended and the jobs are
# not run. A subshell waits for the program, so that its status is kept
# the moment it ends.
beside=
beside_ready=1
board_beside() {
    deadline=$(($(date +%s) + $1))
    program=/suite/$2
    shift 2
    echo "@@board 0 start"
    : >"$runs/0.stdout"
    (
        env -i PATH=/bin "$program" "$@" >"$runs/0.stdout" 2>"$runs/0.stderr" </dev/null &
        echo $! >"$runs/0.pid"
        wait $!
        echo $? >"$runs/0.status.new"
        mv "$runs/0.status.new" "$runs/0.status"
    ) &
    beside=$!
    while [ "$(wc -l <"$runs/0.stdout")" -eq 0 ]; do
        if [ -e "$runs/0.status" ]; then
            echo "@@board beside ended"
            wait "$beside"
            beside=
            beside_ready=0
            return
        fi
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "@@board beside silent"
            board_end_beside
            beside_ready=0
            return
        fi
        sleep 0.1
    done
    echo "@@board beside ready"
}

# board_end_beside ends the program beside the jobs, if one runs: SIGTERM,
# then SIGKILL if it is still there 10 seconds later, and waits for it. The
# console is told "@@board beside stopped", or "ended" when it had already
# ended by itself.
board_end_beside() {
    [ -n "$beside" ] || return 0
    if [ -e "$runs/0.status" ]; then
        echo "@@board beside ended"
    else
        kill -TERM "$(cat "$runs/0.pid")" 2>/dev/null
        deadline=$(($(date +%s) + 10))
        while [ ! -e "$runs/0.status" ] && [ "$(date +%s)" -lt "$deadline" ]; do
            sleep 0.1
        done
        [ -e "$runs/0.status" ] || kill -KILL "$(cat "$runs/0.pid")" 2>/dev/null
        echo "@@board beside stopped"
    fi
    wait "$beside"
    beside=
}

# board_run N PROGRAM [ARGS...] runs /suite/PROGRAM with the arguments, in
# an empty environment but for PATH (and the watch's two variables after
# board_watch, three with the model), and keeps its output and status. It runs nothing when the
# program beside the jobs never became ready.
board_run() {
    [ "$beside_ready" = 1 ] || return 0
    n=$1
    shift
    program=/suite/$1
    shift
    set -- "$program" "$@"
    if [ -n "$board_under" ]; then
        # Split at blanks on purpose: the program under the job and its words.
        # shellcheck disable=SC2086
        set -- $board_under "$@"
    fi
    if [ "$board_uid" != 0 ]; then
        # su hands the program and its arguments to the user's sh as they are:
        # the user's shell, not this one, expands them.
        # shellcheck disable=SC2016
        set -- su -s /bin/sh board -c 'exec "$0" "$@"' "$@"
    fi
    if [ "$board_watch" = 1 ]; then
        # The record exists, empty, before the job starts, and any user may
        # append to it.
        : >"$runs/$n.watch"
        chmod 666 "$runs/$n.watch"
        if [ "$board_watch_library" = libperf_watch.so ]; then
            set -- LD_PRELOAD=libperf_watch.so PERF_WATCH_FILE="$runs/$n.watch" "$@"
        else
            set -- LD_PRELOAD="$board_watch_library" PERF_WATCH_FILE="$runs/$n.watch" PERF_WATCH_JOB="$n" "$@"
        fi
    fi
    echo "@@board $n start"
    env -i PATH=/bin "$@" >"$runs/$n.stdout" 2>"$runs/$n.stderr" </dev/null
    echo $? >"$runs/$n.status"
}

# board_send N FILE... sends each file of run N as a marked block.
board_send() {
    n=$1
    shift
    for part in "$@"; do
        file=$runs/$n.$part
        # The size and the sum, split into words on purpose: busybox's sh
        # has no arrays.
        # shellcheck disable=SC2046
        set -- $(wc -c <"$file") $(md5sum <"$file")
        echo "@@board $n $part $1 $2"
        base64 <"$file"
        echo "@@board $n $part end"
    done
}

# The jobs board.sh wrote into the guest's image.
# shellcheck source=/dev/null
. /board/jobs
board_end_beside

for status in "$runs"/*.status; do
    [ -e "$status" ] || break
    n=${status##*/}
    n=${n%.status}
    if [ -e "$runs/$n.watch" ]; then
        board_send "$n" stdout stderr status watch
    else
        board_send "$n" stdout stderr status
    fi
done
echo "@@board done"
sync
poweroff -f
