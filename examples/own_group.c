/*
 * own_group: a group of one's own events with the counter library's
 * general API, where no recipe fits. It counts the instructions and the
 * cycles of a loop of its own (the kernel's generic events, user mode
 * only, this process on any processor), then reads each count and derives
 * the instructions per cycle. With pkg-config:
 *
 *   cc -O2 own_group.c -o own_group $(pkg-config --cflags --libs pe_assist)
 */
#include <linux/perf_event.h>
#include <stdio.h>

#include <pe_assist.h>

/* The region to count: its own function, so that the window holds it
 * alone; the empty asm keeps the compiler from folding the loop away. */
__attribute__((noinline)) static long spin(long steps)
{
    long total = 0;
    for (long i = 0; i < steps; i++) {
        total += i;
        __asm__ volatile("" : "+r"(total));
    }
    return total;
}

int main(void)
{
    /* A group of two: its leader, then a member; a refused event ends the
     * program with the library's two lines and exit status 1. */
    peInitialize();
    if (!peMakeGroup(2, 0, -1, 0)) return 1;
    if (!peAddLeader(PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS)) return 1;
    if (!peAddEvent(PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES)) return 1;

    /* Reset and enable the group, count, disable it. */
    if (!peStartCounting()) return 1;
    long total = spin(1000000);
    if (!peStopCounting()) return 1;

    /* Each count by its index in the group, the order of the adds. */
    long long instructions = peReadCount(0);
    long long cycles = peReadCount(1);
    printf("Total: %ld\n", total);
    printf("Instructions: %lld\n", instructions);
    printf("CPU cycles: %lld\n", cycles);
    printf("Instructions per cycle: %.3f\n", peEventRatio(instructions, cycles));
    return 0;
}
