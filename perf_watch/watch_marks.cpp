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
 * The region is mapped once and greeted at load (watch_mark_loads.h);
 * where it cannot be mapped, the process marks nothing and the model has
 * no windows for it.
 */
#include <cstdarg>
#include <cstdlib>
#include <linux/perf_event.h>

#include "interpose.h"
#include "model_marks.h"
#include "watch.h"
#include "watch_mark_loads.h"

__attribute__((constructor)) static void pwMarksBegin(void)
{
    if (!pwMarksMap()) return;
    const char *job = getenv("PERF_WATCH_JOB");
    if (job) pwMarksMake(MODEL_MARK_JOB, atoi(job));
}

void pwMarkWindow(int group)
{
    pwMarksMake(MODEL_MARK_WINDOW, group);
}

typedef int (*PwIoctl)(int, unsigned long, unsigned long);

/* The request passed on to the next definition of name, marked. */
static int pwIoctl(const char *name, void **cache, int fd, unsigned long request, unsigned long argument)
{
    PwIoctl next = reinterpret_cast<PwIoctl>(ipNext(name, cache));
    if (!next) return -1;
    if (request == PERF_EVENT_IOC_DISABLE) {
        int result = next(fd, request, argument);
        pwMarksMake(MODEL_MARK_STOP, pwLeaderGroup(fd));
        return result;
    }
    if (request == PERF_EVENT_IOC_RESET) pwMarksMake(MODEL_MARK_RESET, pwLeaderGroup(fd));
    if (request == PERF_EVENT_IOC_ENABLE) pwMarksMake(MODEL_MARK_START, pwLeaderGroup(fd));
    return next(fd, request, argument);
}

IP_IOCTL_ENTRY_POINTS(pwIoctl)
