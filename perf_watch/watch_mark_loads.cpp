/*
 * The marks' loads (model_marks.h). The region is a private anonymous
 * mapping, so a child forked after pwMarksMap has it at the same address
 * and marks in it as its parent does.
 */
#include "watch_mark_loads.h"

#include <sys/mman.h>

const volatile unsigned char *pwMarksRegion;

/* The greeting: four loads with nothing between them on Arm. */
static void pwGreet(const volatile unsigned char *marks)
{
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
}

bool pwMarksMap(void)
{
    if (pwMarksRegion) return true;
    void *region = mmap(nullptr, MODEL_MARK_BYTES, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return false;
    pwMarksRegion = static_cast<const volatile unsigned char *>(region);
    pwGreet(pwMarksRegion);
    return true;
}

void pwMarksGreet(void)
{
    if (pwMarksRegion) pwGreet(pwMarksRegion);
}
