/*
 * What the two preloaded libraries, the stand-in and the watch, share:
 * passing a call on to the next definition of its name, the one after the
 * library in the program's order of lookup (the C library's, or the
 * stand-in's behind the watch). Each library builds its own copy, hidden
 * inside it, so that "next" is always counted from the library that asks.
 *
 * Every function answers ENOSYS when no next definition is found. Like the
 * entry points that call them, they leave errno as the next definition
 * leaves it.
 */
#ifndef INTERPOSE_H
#define INTERPOSE_H

#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

/* The next definition of a name, looked up once into *cache; null if none. */
void *ipNext(const char *name, void **cache);

/*
 * The six words of a system call's arguments, from the variadic list of a
 * syscall entry point, and the call passed on with them. Six words cover
 * every Linux system call; passing them on as six longs puts each word back
 * in the register or stack slot it came from, on x86-64 and on 32-bit Arm
 * EABI alike (a 64-bit argument there already occupies an aligned pair of
 * words).
 */
enum { IP_SYSCALL_WORDS = 6 };
void ipSyscallWords(va_list args, long word[IP_SYSCALL_WORDS]);
long ipNextSyscall(long number, const long word[IP_SYSCALL_WORDS]);

ssize_t ipNextRead(int fd, void *buffer, size_t count);

/*
 * close, dup2 and dup3 passed on, with forget told of the number they close
 * or overwrite, if any: the library's own record of it is then stale.
 */
typedef void (*IpForget)(int fd);
int ipClose(int fd, IpForget forget);
int ipDup2(int oldFd, int newFd, IpForget forget);
int ipDup3(int oldFd, int newFd, int flags, IpForget forget);

/*
 * The entry points each library exports, defined by the macros below so
 * that both define them alike. Each is declared first with C linkage and
 * default visibility, the only names a library exports.
 */
#define IP_EXPORT extern "C" __attribute__((visibility("default")))

/*
 * IP_SYSCALL_ENTRY(open) defines syscall: a perf_event_open goes to
 * open(word), which gets the call's six words, and every other call to the
 * next definition. The user includes <sys/syscall.h>.
 */
#define IP_SYSCALL_ENTRY(open)                                                                                         \
    IP_EXPORT long syscall(long number, ...);                                                                          \
    long syscall(long number, ...)                                                                                     \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, number);                                                                                        \
        long word[IP_SYSCALL_WORDS];                                                                                   \
        ipSyscallWords(args, word);                                                                                    \
        va_end(args);                                                                                                  \
        if (number != SYS_perf_event_open) return ipNextSyscall(number, word);                                         \
        return open(word);                                                                                             \
    }

/*
 * IP_IOCTL_ENTRY_POINTS(answer) defines ioctl and, on 32-bit Arm,
 * __ioctl_time64, which a 32-bit program built with a 64-bit time_t calls
 * in place of ioctl. Each reads its third argument as one word, a number
 * or a pointer, and hands the request as it came to answer(name, cache,
 * fd, request, argument): name is the entry point's own, and cache the
 * place where ipNext keeps that name's next definition.
 */
#define IP_IOCTL_ENTRY(name, answer)                                                                                   \
    IP_EXPORT int name(int fd, unsigned long request, ...);                                                            \
    int name(int fd, unsigned long request, ...)                                                                       \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, request);                                                                                       \
        unsigned long argument = va_arg(args, unsigned long);                                                          \
        va_end(args);                                                                                                  \
        static void *cache;                                                                                            \
        return answer(#name, &cache, fd, request, argument);                                                           \
    }
#if defined(__arm__)
#define IP_IOCTL_ENTRY_POINTS(answer) IP_IOCTL_ENTRY(ioctl, answer) IP_IOCTL_ENTRY(__ioctl_time64, answer)
#else
#define IP_IOCTL_ENTRY_POINTS(answer) IP_IOCTL_ENTRY(ioctl, answer)
#endif

/*
 * IP_READ_ENTRY(owns, answer) defines read: a read of a number the library
 * owns (owns(fd) true) is answer(fd, buffer, count, &error), which gives
 * the result and, for -1, the error; errno is then that error, or left as
 * it was. A read of any other number goes to the next definition.
 */
#define IP_READ_ENTRY(owns, answer)                                                                                    \
    IP_EXPORT ssize_t read(int fd, void *buffer, size_t count);                                                        \
    ssize_t read(int fd, void *buffer, size_t count)                                                                   \
    {                                                                                                                  \
        if (!owns(fd)) return ipNextRead(fd, buffer, count);                                                           \
        int saved = errno;                                                                                             \
        int error = 0;                                                                                                 \
        ssize_t result = answer(fd, buffer, count, &error);                                                            \
        errno = result < 0 ? error : saved;                                                                            \
        return result;                                                                                                 \
    }

/*
 * IP_RELEASE_ENTRY_POINTS(forget) defines close, dup2 and dup3, passed on
 * with forget told of the number they close or overwrite (see ipClose).
 */
#define IP_RELEASE_ENTRY_POINTS(forget)                                                                                \
    IP_EXPORT int close(int fd);                                                                                       \
    IP_EXPORT int dup2(int oldFd, int newFd);                                                                          \
    IP_EXPORT int dup3(int oldFd, int newFd, int flags);                                                               \
    int close(int fd)                                                                                                  \
    {                                                                                                                  \
        return ipClose(fd, forget);                                                                                    \
    }                                                                                                                  \
    int dup2(int oldFd, int newFd)                                                                                     \
    {                                                                                                                  \
        return ipDup2(oldFd, newFd, forget);                                                                           \
    }                                                                                                                  \
    int dup3(int oldFd, int newFd, int flags)                                                                          \
    {                                                                                                                  \
        return ipDup3(oldFd, newFd, flags, forget);                                                                    \
    }

#endif
