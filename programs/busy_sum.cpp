/*
 * busy_sum: adds the numbers from 2,000,000,000 down to 1 and prints the
 * sum. It opens no counters; arguments are ignored.
 *
 * Built without optimisation: every step reads the running sum and the
 * counter from memory, adds in 64 bits and writes the sum back, reads,
 * decreases and writes back the counter, and reads it again for the test
 * for 0, so the loop runs step by step and never as a closed form.
 */
#include "busy_sum.h"

#include <cstdio>

#include "output_check.h"

/* Two billion steps keep the processor busy for seconds; the sum,
 * 2,000,000,001,000,000,000, still fits a signed 64-bit integer. */
static const long long loop_count = 2000000000LL;

long long busy_sum(long long count)
{
    long long sum = 0;
    long long counter = count;
    while (counter != 0) {
        sum += counter;
        counter--;
    }
    return sum;
}

int main(void)
{
    printf("Sigma: %lld\n", busy_sum(loop_count));
    return finish_output("busy_sum");
}
