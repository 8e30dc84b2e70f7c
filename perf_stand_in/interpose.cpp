/*
 * Calls passed on to the next definition of their name, for the stand-in
 * and the watch alike (see interpose.h). Like their entry points, this file
 * includes no <unistd.h>, whose declarations of the same names carry
 * exception specifications.
 */
#include <cerrno>
#include <dlfcn.h>

#include "interpose.h"

typedef long (*IpSyscallFunction)(long, ...);
typedef ssize_t (*IpReadFunction)(int, void *, size_t);
typedef int (*IpCloseFunction)(int);
typedef int (*IpDup2Function)(int, int);
typedef int (*IpDup3Function)(int, int, int);

void *ipNext(const char *name, void **cache)
{
    if (!*cache) *cache = dlsym(RTLD_NEXT, name);
    if (!*cache) errno = ENOSYS;
    return *cache;
}

void ipSyscallWords(va_list args, long word[IP_SYSCALL_WORDS])
{
    for (int i = 0; i < IP_SYSCALL_WORDS; i++) word[i] = va_arg(args, long);
}

long ipNextSyscall(long number, const long word[IP_SYSCALL_WORDS])
{
    static void *cache;
    IpSyscallFunction next = reinterpret_cast<IpSyscallFunction>(ipNext("syscall", &cache));
    if (!next) return -1;
    return next(number, word[0], word[1], word[2], word[3], word[4], word[5]);
}

ssize_t ipNextRead(int fd, void *buffer, size_t count)
{
    static void *cache;
    IpReadFunction next = reinterpret_cast<IpReadFunction>(ipNext("read", &cache));
    if (!next) return -1;
    return next(fd, buffer, count);
}

/*
 * Linux frees the number even when close reports an error, so it is
 * forgotten first, whatever the result: no later open can get the number
 * while the library still takes it for its own.
 */
int ipClose(int fd, IpForget forget)
{
    forget(fd);
    static void *cache;
    IpCloseFunction next = reinterpret_cast<IpCloseFunction>(ipNext("close", &cache));
    if (!next) return -1;
    return next(fd);
}

/*
 * A dup2 or dup3 that succeeds closes what newFd named, unless it is oldFd
 * itself (which dup3 refuses); one that fails leaves it open.
 */
int ipDup2(int oldFd, int newFd, IpForget forget)
{
    static void *cache;
    IpDup2Function next = reinterpret_cast<IpDup2Function>(ipNext("dup2", &cache));
    if (!next) return -1;
    int result = next(oldFd, newFd);
    if (result >= 0 && oldFd != newFd) forget(newFd);
    return result;
}

int ipDup3(int oldFd, int newFd, int flags, IpForget forget)
{
    static void *cache;
    IpDup3Function next = reinterpret_cast<IpDup3Function>(ipNext("dup3", &cache));
    if (!next) return -1;
    int result = next(oldFd, newFd, flags);
    if (result >= 0) forget(newFd);
    return result;
}
