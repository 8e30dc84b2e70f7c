/*
 * Entry points of the watch, libperf_watch.so: preloaded into an unmodified
 * program (ahead of the stand-in, or alone against the kernel), it records
 * each counter's enabled and running time for each counting window, so that
 * a group the kernel shared with other counters is known as shared, and by
 * how much; the program's output, exit status and counts stay as they are.
 *
 * An open of a counter whose attribute record has read_format 0, as the
 * suite's programs open theirs, is made with a copy of the record that asks
 * for PERF_FORMAT_TOTAL_TIME_ENABLED and PERF_FORMAT_TOTAL_TIME_RUNNING too;
 * the caller's record is never changed. Its reads then deliver three values,
 * of which the program gets the count alone, exactly as the kernel would
 * have answered it. Any other open is passed on untouched and not watched.
 * How the windows are found is told in watch_table.cpp.
 *
 * Nothing here interposes ioctl. A program's counting window lies between
 * its enable and disable requests, and on the board every instruction
 * retired in user mode is counted: code of ours on that path would add to
 * the counts. Everything the watch does happens at the open and at the
 * reads, which the programs make outside their windows.
 *
 * The record. With PERF_WATCH_FILE naming a regular file (or none yet),
 * the watch appends one line per counter for each window of each watched
 * group, and one for each failed read of a watched counter; unset, empty
 * or naming anything but a regular file (a FIFO, a device), it records
 * nothing and stays as transparent. Numbers are decimal, the config hexadecimal:
 *
 *   window G.W counter K type T config 0xC enabled E running R pid P
 *   read-failed G counter K errno NAME
 *
 * G numbers the watched groups from 1 in the order the process opened them,
 * W the group's windows from 1, K the counter's place in its group in open
 * order (the leader 0); T and C are the record's type and config. E is the
 * growth of the leader's enabled time over the window, R that of the
 * counter's own running time, in nanoseconds, both since the group's
 * previous window (or its open): R equal to E means the counter ran the
 * whole window, a smaller R that the kernel shared the counters, and 0 that
 * it never ran. P is the recording process's id: a child that inherits
 * the file, or a program started by exec, numbers its own groups from 1
 * again, and its windows are told apart by it. NAME is the error's name
 * (EIO, ENOSPC), or its number where the C library knows none. For example:
 *
 *   window 1.1 counter 0 type 4 config 0x8 enabled 1234567 running 1234567 pid 4321
 *
 * The watch knows a counter by the number its open returned. A copy of it
 * made with dup or fcntl, or a number that reaches another program across
 * exec, is a counter the watch does not know, whose reads deliver the three
 * values; the suite's programs make none.
 *
 * Like the stand-in, this file includes neither <unistd.h> nor
 * <sys/ioctl.h>: their declarations carry exception specifications that a
 * C++ definition of the same functions would have to repeat. The program
 * is taken to make its opens and reads from one thread.
 */
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include "interpose.h"
#include "watch.h"

/* The read_format bits the watch adds to a record of read_format 0. */
static const unsigned long long pwTimesFormat = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;

ssize_t pwNextRead(int fd, void *buffer, size_t count, int *error)
{
    int saved = errno;
    ssize_t result = ipNextRead(fd, buffer, count);
    if (result < 0) *error = errno;
    errno = saved;
    return result;
}

/* An open; the kernel takes group_fd as an int: only the low word counts. */
static long pwOpen(const long word[IP_SYSCALL_WORDS])
{
    int saved = errno;
    const perf_event_attr *attr = reinterpret_cast<const perf_event_attr *>(word[0]);
    int groupFd = static_cast<int>(word[3]);
    unsigned long flags = static_cast<unsigned long>(word[4]);
    PwOpenPlan plan;
    PwRecord copy;
    bool watched = pwPlanOpen(groupFd, flags, &plan) && pwCopyRecord(attr, &copy) && copy.attr.read_format == 0;
    /* What the watch did to find out is undone: the open sees the program's errno. */
    errno = saved;
    if (!watched) return ipNextSyscall(SYS_perf_event_open, word);

    copy.attr.read_format = pwTimesFormat;
    long passed[IP_SYSCALL_WORDS] = {reinterpret_cast<long>(&copy.attr), word[1], word[2], word[3], word[4], word[5]};
    long fd = ipNextSyscall(SYS_perf_event_open, passed);
    if (fd >= 0) {
        int after = errno;
        pwAddCounter(static_cast<int>(fd), &plan, copy.attr.type, copy.attr.config);
        errno = after;
    }
    return fd;
}

IP_SYSCALL_ENTRY(pwOpen)
IP_READ_ENTRY(pwIsWatched, pwReadCounter)
IP_RELEASE_ENTRY_POINTS(pwForgetCounter)
