/*
 * Entry points of the perf_event stand-in. A program that has no counters
 * (no PMU, or an emulator that answers ENOSYS) gets its perf_event_open
 * system calls, and the requests and reads on the descriptors they return,
 * answered here; every other call goes to the next definition, normally the
 * C library's. close, dup2 and dup3 go there too, and the stand-in forgets
 * the counter on the number they close or overwrite. The library works
 * preloaded into an unmodified binary or linked into an executable ahead of
 * libc.
 *
 * This file deliberately includes neither <unistd.h> nor <sys/ioctl.h>: their
 * declarations carry exception specifications that a C++ definition of the
 * same functions would have to repeat.
 */
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include "interpose.h"
#include "stand_in.h"

typedef int (*SiIoctlFunction)(int, unsigned long, ...);

/* An open; the kernel takes pid, cpu and group_fd as int: only the low word counts. */
static long siOpen(const long word[IP_SYSCALL_WORDS])
{
    int saved = errno;
    const perf_event_attr *attr = reinterpret_cast<const perf_event_attr *>(word[0]);
    int pid = static_cast<int>(word[1]);
    int cpu = static_cast<int>(word[2]);
    int groupFd = static_cast<int>(word[3]);
    unsigned long flags = static_cast<unsigned long>(word[4]);
    /* A record that cannot be read gets EFAULT, as from the kernel, and is logged without its bytes. */
    int recordError = siProbeRecord(attr);
    int error = 0;
    int fd = siOpenCounter(attr, recordError, groupFd, &error);
    siLogOpen(recordError ? nullptr : attr, pid, cpu, groupFd, flags, fd, error);
    errno = fd < 0 ? error : saved;
    return fd;
}

/* A request on one of the stand-in's descriptors, logged as it is answered. */
static int siAnswerIoctl(int fd, unsigned long request, unsigned long argument)
{
    int saved = errno;
    int error = siControlCounter(fd, request, argument);
    int result = error ? -1 : 0;
    siLogIoctl(fd, request, argument, result, error);
    errno = error ? error : saved;
    return result;
}

/*
 * A request on one of the stand-in's descriptors is answered here; any other
 * goes to the next definition of the entry point name.
 */
static int siIoctl(const char *name, void **cache, int fd, unsigned long request, unsigned long argument)
{
    if (siIsCounter(fd)) return siAnswerIoctl(fd, request, argument);
    SiIoctlFunction next = reinterpret_cast<SiIoctlFunction>(ipNext(name, cache));
    if (!next) return -1;
    return next(fd, request, argument);
}

/* A read of a counter, logged as it is answered. */
static ssize_t siRead(int fd, void *buffer, size_t count, int *error)
{
    ssize_t result = siReadCounter(fd, buffer, count, error);
    siLogRead(fd, count, result, *error);
    return result;
}

IP_SYSCALL_ENTRY(siOpen)
IP_IOCTL_ENTRY_POINTS(siIoctl)
IP_READ_ENTRY(siIsCounter, siRead)
/* The new copy of a counter's number is not a counter: it reads as /dev/null. */
IP_RELEASE_ENTRY_POINTS(siForgetCounter)
