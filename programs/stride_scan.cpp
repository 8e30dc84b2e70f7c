/*
 * stride_scan: how the memory hierarchy serves a fixed-stride walk. It
 * reads one byte every 128 bytes of a 1 GiB static array, the given number
 * of steps from the start (the first argument, 8,388,608 by default: the
 * whole array), 128 times over under the native data-access group, adding
 * every byte into a 64-bit sum; then it writes its parameters, the clock
 * line, the sum and the report.
 *
 * The module is built with optimisation so that the walk is nothing but
 * the strided loads and the sum: see walk_array.
 */
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "output_check.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"

/* 1 GiB, far beyond the caches and the reach of the TLBs. */
static const long number_of_elements = 1073741824;
/* Two 64-byte cache lines: every load of a pass falls on a line that no
 * earlier load of the same pass touched. */
static const long stride = 128;
/* The steps that cover the whole array: 8,388,608 x 128 = 2^30. */
static const long max_steps = number_of_elements / stride;
/* Passes over the walk, to make the counts large. */
static const long iterations = 128;

/* Never written, so every byte read is 0 and the pages are the kernel's
 * zero page until touched. */
static unsigned char array[number_of_elements];

/*
 * The walk: iterations passes of steps loads each. Per step one byte load
 * at the strided address, the 64-bit addition, the index step, its compare
 * with the step count and one branch back, all in registers. The array is
 * never written, so the compiler could fold its bytes to zeros and drop
 * the loads; the empty asm at the start of each pass hides what the base
 * address points to, which keeps every load of every pass, and emits no
 * instruction. Kept out of main so that the registers main needs across
 * its calls do not crowd the loop (inlined, it gains a register move).
 */
__attribute__((noinline)) static long long walk_array(long steps)
{
    long long sum = 0;
    for (long pass = 0; pass < iterations; pass++) {
        const unsigned char *base = array;
        asm volatile("" : "+r"(base));
        for (long i = 0; i < steps; i++) sum += base[i * stride];
    }
    return sum;
}

int main(int argc, char *argv[])
{
    setlocale(LC_NUMERIC, "");

    /* strtol's reading: leading blanks and a sign, digits up to the first
     * other character, 0 without digits. Zero or fewer steps walk nothing;
     * more than the array holds would read past its end. */
    long steps = max_steps;
    if (argc > 1) steps = strtol(argv[1], NULL, 10);
    if (steps > max_steps) {
        fprintf(stderr, "stride_scan: the number of steps must be at most %ld\n", max_steps);
        return 2;
    }

    printf("Number of array elements: %'ld\n", number_of_elements);
    printf("Stride:                   %'ld\n", stride);
    printf("Number of steps:          %'ld\n", steps);
    printf("Number of iterations:     %'ld\n", iterations);

    a72MeasureDataAccessEvents();
    start_clock();
    peStartCounting();

    long long sum = walk_array(steps);

    peStopCounting();
    print_clock_time(stdout, get_clock_time());
    printf("Sum: %lld\n", sum);
    a72PrintDataAccessEvents(stdout);
    return finish_output("stride_scan");
}
