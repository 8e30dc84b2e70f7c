/*
 * The loads that make the marks of model_marks.h: the region mapped and
 * greeted, and a mark made in it; a private anonymous mapping, so that a
 * child forked after pwMarksMap has it at the same address and marks in it
 * as its parent does. The watch the board's model runs with
 * (watch_marks.cpp) marks its groups' windows with them, and the launcher
 * that counts a program whole (tools/whole_count) marks its own window.
 */
#ifndef WATCH_MARK_LOADS_H
#define WATCH_MARK_LOADS_H

#include <sys/mman.h>

#include "model_marks.h"

/*
 * The mapped region, or null: one for each file that marks, file-scope as
 * it was in the watch alone, so that a mark's code inside a window is what
 * it was there, to the instruction.
 */
static const volatile unsigned char *pwMarksRegion;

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

/* A mark of the kind with the value (0 < value < MODEL_MARK_VALUES). */
static inline void pwMarksMake(int kind, int value)
{
    if (!pwMarksRegion || value <= 0 || value >= MODEL_MARK_VALUES) return;
    unsigned offset = static_cast<unsigned>(kind) << 12 | static_cast<unsigned>(value);
    pwLoadTwo(pwMarksRegion + offset, pwMarksRegion + (offset ^ (MODEL_MARK_BYTES - 1)));
}

/* The greeting: four loads with nothing between them on Arm. */
static inline void pwGreet(const volatile unsigned char *marks)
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

/*
 * Maps the region once, read-only, wherever mmap puts it, and greets the
 * model with it; false (and no marks after) where it cannot be mapped.
 */
static inline bool pwMarksMap(void)
{
    if (pwMarksRegion) return true;
    void *region = mmap(nullptr, MODEL_MARK_BYTES, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return false;
    pwMarksRegion = static_cast<const volatile unsigned char *>(region);
    pwGreet(pwMarksRegion);
    return true;
}

/*
 * Greets with the mapped region again, so that the model takes it back
 * from a process that greeted since (a child, say, which had its own).
 */
static inline void pwMarksGreet(void)
{
    if (pwMarksRegion) pwGreet(pwMarksRegion);
}

#endif
