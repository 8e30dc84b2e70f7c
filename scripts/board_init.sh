#!/bin/sh
# The emulated board's /init, run by busybox's sh inside the guest. It runs
# the jobs that scripts/board.sh wrote into /board/jobs, one after the other,
# each program's standard output and error into files of its own, and then
# sends every result over the console as a marked block of base64 lines with
# the byte count and the MD5 sum, so that the host can take them apart from
# whatever else the console shows. Then it powers the board off.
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

# board_run N PROGRAM [ARGS...] runs /suite/PROGRAM with the arguments, in
# an empty environment but for PATH, and keeps its output and status.
board_run() {
    n=$1
    shift
    program=/suite/$1
    shift
    set -- "$program" "$@"
    if [ "$board_uid" != 0 ]; then
        # su hands the program and its arguments to the user's sh as they are.
        set -- su -s /bin/sh board -c 'exec "$0" "$@"' "$@"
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
        set -- $(wc -c <"$file") $(md5sum <"$file")
        echo "@@board $n $part $1 $2"
        base64 <"$file"
        echo "@@board $n $part end"
    done
}

. /board/jobs

for status in "$runs"/*.status; do
    [ -e "$status" ] || break
    n=${status##*/}
    board_send "${n%.status}" stdout stderr status
done
echo "@@board done"
sync
poweroff -f
