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
#include <dlfcn.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include "stand_in.h"

#define SI_EXPORT extern "C" __attribute__((visibility("default")))

SI_EXPORT long syscall(long number, ...);
SI_EXPORT int ioctl(int fd, unsigned long request, ...);
SI_EXPORT ssize_t read(int fd, void *buffer, size_t count);
SI_EXPORT int close(int fd);
SI_EXPORT int dup2(int oldFd, int newFd);
SI_EXPORT int dup3(int oldFd, int newFd, int flags);
#if defined(__arm__)
SI_EXPORT int __ioctl_time64(int fd, unsigned long request, ...);
#endif

typedef long (*SiSyscallFunction)(long, ...);
typedef int (*SiIoctlFunction)(int, unsigned long, ...);
typedef ssize_t (*SiReadFunction)(int, void *, size_t);
typedef int (*SiCloseFunction)(int);
typedef int (*SiDup2Function)(int, int);
typedef int (*SiDup3Function)(int, int, int);

/* The next definition of a name after this library, looked up once. */
static void *siNext(const char *name, void **cache)
{
    if (!*cache) *cache = dlsym(RTLD_NEXT, name);
    return *cache;
}

/*
 * Six words cover every Linux system call. Passing them on as six longs puts
 * each word back in the register or stack slot it came from, on x86-64 and
 * on 32-bit Arm EABI alike (a 64-bit argument there already occupies an
 * aligned pair of words).
 */
long syscall(long number, ...)
{
    va_list args;
    va_start(args, number);
    long word[6];
    for (long &w : word) w = va_arg(args, long);
    va_end(args);

    if (number != SYS_perf_event_open) {
        static void *cache;
        SiSyscallFunction next = reinterpret_cast<SiSyscallFunction>(siNext("syscall", &cache));
        if (!next) {
            errno = ENOSYS;
            return -1;
        }
        return next(number, word[0], word[1], word[2], word[3], word[4], word[5]);
    }

    /* The kernel takes pid, cpu and group_fd as int: only the low word counts. */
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
    SiIoctlFunction next = reinterpret_cast<SiIoctlFunction>(siNext(name, cache));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, request, argument);
}

/* The third argument is read as one word: a number or a pointer, passed on as it came. */
int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    unsigned long argument = va_arg(args, unsigned long);
    va_end(args);
    static void *cache;
    return siIoctl("ioctl", &cache, fd, request, argument);
}

#if defined(__arm__)
/* What a 32-bit program built with a 64-bit time_t calls in place of ioctl. */
int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    unsigned long argument = va_arg(args, unsigned long);
    va_end(args);
    static void *cache;
    return siIoctl("__ioctl_time64", &cache, fd, request, argument);
}
#endif

ssize_t read(int fd, void *buffer, size_t count)
{
    if (!siIsCounter(fd)) {
        static void *cache;
        SiReadFunction next = reinterpret_cast<SiReadFunction>(siNext("read", &cache));
        if (!next) {
            errno = ENOSYS;
            return -1;
        }
        return next(fd, buffer, count);
    }
    int saved = errno;
    int error = 0;
    ssize_t result = siReadCounter(fd, buffer, count, &error);
    siLogRead(fd, count, result, error);
    errno = result < 0 ? error : saved;
    return result;
}

/*
 * Linux frees the number even when close reports an error, so the counter is
 * forgotten first, whatever the result: no later open can get the number
 * while the stand-in still takes it for a counter.
 */
int close(int fd)
{
    siForgetCounter(fd);
    static void *cache;
    SiCloseFunction next = reinterpret_cast<SiCloseFunction>(siNext("close", &cache));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd);
}

/*
 * A dup2 or dup3 that succeeds closes what newFd named, unless it is oldFd
 * itself; one that fails leaves it open. The new copy of a counter's number
 * is not a counter: it reads as /dev/null.
 */
int dup2(int oldFd, int newFd)
{
    static void *cache;
    SiDup2Function next = reinterpret_cast<SiDup2Function>(siNext("dup2", &cache));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    int result = next(oldFd, newFd);
    if (result >= 0 && oldFd != newFd) siForgetCounter(newFd);
    return result;
}

int dup3(int oldFd, int newFd, int flags)
{
    static void *cache;
    SiDup3Function next = reinterpret_cast<SiDup3Function>(siNext("dup3", &cache));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    int result = next(oldFd, newFd, flags);
    if (result >= 0) siForgetCounter(newFd);
    return result;
}
