/*
 * The loads that make the marks of model_marks.h: the region mapped and
 * greeted, and a mark made in it. The watch the board's model runs with
 * (watch_marks.cpp) marks its groups' windows with them, and the launcher
 * that counts a program whole (tools/whole_count) marks its own window.
 */
#ifndef WATCH_MARK_LOADS_H
#define WATCH_MARK_LOADS_H

#include "model_marks.h"

/*
 * Maps the region once, read-only, wherever mmap puts it, and greets the
 * model with it; false (and no marks after) where it cannot be mapped.
 */
bool pwMarksMap(void);

/*
 * Greets with the mapped region again, so that the model takes it back
 * from a process that greeted since (a child, say, which had its own).
 */
void pwMarksGreet(void);

/* The mapped region, or null. */
extern const volatile unsigned char *pwMarksRegion;

/*
 * Loads of the bytes at the addresses, in this order and with no other
 * data access between them, whatever the optimisation: on Arm, the loads
 * of one asm statement from registers.
 */
static inline void pwLoadTwo(const volatile unsigned char *first, const volatile unsigned char *second)
{
#if defined(__arm__)
    unsigned a, b;
    asm volatile("ldrb %0, [%2]\n\tldrb %1, [%3]" : "=&r"(a), "=&r"(b) : "r"(first), "r"(second) : "memory");
#else
    (void)*first;
    (void)*second;
#endif
}

/*
 * A mark of the kind with the value (0 < value < MODEL_MARK_VALUES).
 * Inline, so that the path a mark adds inside a window is that of the
 * code it is made in and no call longer.
 */
static inline void pwMarksMake(int kind, int value)
{
    if (!pwMarksRegion || value <= 0 || value >= MODEL_MARK_VALUES) return;
    unsigned offset = static_cast<unsigned>(kind) << 12 | static_cast<unsigned>(value);
    pwLoadTwo(pwMarksRegion + offset, pwMarksRegion + (offset ^ (MODEL_MARK_BYTES - 1)));
}

#endif
