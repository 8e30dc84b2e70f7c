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
 * The region is mapped once, read-only, wherever mmap puts it, and the
 * process greets the plugin with it (model_marks.h); where it cannot be
 * mapped, the process marks nothing and the model has no windows for it.
 */
#include <cstdarg>
#include <cstdlib>
#include <linux/perf_event.h>
#include <sys/mman.h>

#include "interpose.h"
#include "model_marks.h"
#include "watch.h"

static const volatile unsigned char *pwMarks;

/*
 * Loads of the bytes at the addresses, in this order and with no other
 * data access between them, whatever the optimisation: on Arm, the loads
 * of one asm statement from registers.
 */
static void pwLoadTwo(const volatile unsigned char *first, const volatile unsigned char *second)
{
#if defined(__arm__)
    unsigned a, b;
    asm volatile("ldrb %0, [%2]\n\tldrb %1, [%3]" : "=&r"(a), "=&r"(b) : "r"(first), "r"(second) : "memory");
#else
    (void)*first;
    (void)*second;
#endif
}

static void pwMark(int kind, int value)
{
    if (!pwMarks || value <= 0 || value >= MODEL_MARK_VALUES) return;
    unsigned offset = static_cast<unsigned>(kind) << 12 | static_cast<unsigned>(value);
    pwLoadTwo(pwMarks + offset, pwMarks + (offset ^ (MODEL_MARK_BYTES - 1)));
}

__attribute__((constructor)) static void pwMarksBegin(void)
{
    void *region = mmap(nullptr, MODEL_MARK_BYTES, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return;
    const volatile unsigned char *marks = static_cast<const volatile unsigned char *>(region);
    /* The greeting: four loads with nothing between them on Arm. */
#if defined(__arm__)
    unsigned a, b, c, d;
    asm volatile("ldrb %0, [%4, %5]\n\tldrb %1, [%4, %6]\n\tldrb %2, [%4, %7]\n\tldrb %3, [%4, %8]"
                 : "=&r"(a), "=&r"(b), "=&r"(c), "=&r"(d)
                 : "r"(marks),
                   "r"(MODEL_MARK_GREETING_1),
                   "r"(MODEL_MARK_GREETING_2),
                   "r"(MODEL_MARK_GREETING_3),
                   "r"(MODEL_MARK_GREETING_4)
                 : "memory");
#else
    pwLoadTwo(marks + MODEL_MARK_GREETING_1, marks + MODEL_MARK_GREETING_2);
    pwLoadTwo(marks + MODEL_MARK_GREETING_3, marks + MODEL_MARK_GREETING_4);
#endif
    pwMarks = marks;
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

IP_IOCTL_ENTRY_POINTS(pwIoctl)
