/*
 * The marks of the watch the board's model plugin runs with,
 * libperf_watch_model.so: the plain watch and, beside it, ioctl passed on
 * with a mark (model_marks.h) when a watched group's leader is reset,
 * enabled or disabled, and a mark for each window the watch records, so
 * that the model counts the same windows as the kernel, numbered as the
 * watch numbers them. A process of the board's job N (PERF_WATCH_JOB=N)
 * marks that first.
 *
 * The marks of a reset and of an enable come before the request, that of
 * a disable after it, so that the kernel, which counts only between the
 * enable and the disable, never counts a mark's load. What this file adds
 * inside a window is the little of ioctl's path between the kernel's
 * answer to the enable and the return to the program, and before the
 * disable; the plain watch adds nothing there at all, which is why it is
 * the watch everywhere else.
 *
 * The page is mapped once, read-only, at the fixed address the plugin
 * knows; where it cannot be (something is there already), the process
 * marks nothing and the model has no windows for it.
 */
#include <cstdarg>
#include <cstdlib>
#include <linux/perf_event.h>
#include <sys/mman.h>

#include "interpose.h"
#include "model_marks.h"
#include "watch.h"

#define PW_EXPORT extern "C" __attribute__((visibility("default")))

PW_EXPORT int ioctl(int fd, unsigned long request, ...);
PW_EXPORT int __ioctl_time64(int fd, unsigned long request, ...);

static const volatile unsigned char *pwMarks;

static void pwMark(int kind, int value)
{
    if (pwMarks && value > 0 && value < MODEL_MARK_VALUES) (void)pwMarks[kind << 12 | value];
}

__attribute__((constructor)) static void pwMarksBegin(void)
{
    void *page = mmap(reinterpret_cast<void *>(MODEL_MARK_BASE),
                      MODEL_MARK_BYTES,
                      PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                      -1,
                      0);
    if (page == MAP_FAILED) return;
    /* A kernel that does not know the flag may put the page elsewhere. */
    if (page != reinterpret_cast<void *>(MODEL_MARK_BASE)) {
        munmap(page, MODEL_MARK_BYTES);
        return;
    }
    pwMarks = static_cast<const volatile unsigned char *>(page);
    const char *job = getenv("PERF_WATCH_JOB");
    if (job) pwMark(MODEL_MARK_JOB, atoi(job));
}

void pwMarkWindow(int group)
{
    pwMark(MODEL_MARK_WINDOW, group);
}

typedef int (*PwIoctl)(int, unsigned long, unsigned long);

/* The request passed on to the next definition of name, marked. */
static int pwIoctl(const char *name, void **cache, int fd, unsigned long request, unsigned long argument)
{
    PwIoctl next = reinterpret_cast<PwIoctl>(ipNext(name, cache));
    if (!next) return -1;
    if (request == PERF_EVENT_IOC_DISABLE) {
        int result = next(fd, request, argument);
        pwMark(MODEL_MARK_STOP, pwLeaderGroup(fd));
        return result;
    }
    if (request == PERF_EVENT_IOC_RESET) pwMark(MODEL_MARK_RESET, pwLeaderGroup(fd));
    if (request == PERF_EVENT_IOC_ENABLE) pwMark(MODEL_MARK_START, pwLeaderGroup(fd));
    return next(fd, request, argument);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    unsigned long argument = va_arg(args, unsigned long);
    va_end(args);
    static void *cache;
    return pwIoctl("ioctl", &cache, fd, request, argument);
}

/* What a 32-bit program built with a 64-bit time_t calls in place of ioctl. */
int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    unsigned long argument = va_arg(args, unsigned long);
    va_end(args);
    static void *cache;
    return pwIoctl("__ioctl_time64", &cache, fd, request, argument);
}
