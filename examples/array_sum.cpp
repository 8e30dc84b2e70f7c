/*
 * array_sum: a program of one's own that counts a region of its code with
 * the installed counting libraries. It fills an array of N integers (N
 * from its one argument, 1,000,000 by default) with 0, 1, 2, ..., sums it
 * under the Cortex-A72's native data-access group, and prints the sum, the
 * processor time of the sum and the group's report.
 *
 * The pattern for any region: open a recipe's group, start the clock and
 * the counters just before the region, stop the counters just after it,
 * then print. Built against the installed suite (see CMakeLists.txt here,
 * or with pkg-config):
 *
 *   c++ -O2 -fno-unroll-loops -fno-tree-vectorize array_sum.cpp -o array_sum \
 *       $(pkg-config --cflags --libs pe_cortex_a72)
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pe_assist.h>
#include <pe_cortex_a72.h>

/* A million elements take a few milliseconds on a board; at most 2^24 (a
 * 64 MiB array) keeps the array within a small board's memory. */
static const long default_elements = 1000000;
static const long max_elements = 16777216;

/* Reads a count of elements: digits only, from 1 to max_elements. */
static bool read_elements(const char *text, long *count)
{
    if (text[0] < '0' || text[0] > '9') return false;
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || value < 1 || value > max_elements) return false;
    *count = value;
    return true;
}

/*
 * The measured loop, six instructions an element: the load, the add into
 * the 64-bit sum with the value's sign (on x86-64 a sign extension and an
 * add; on 32-bit Arm an add of the low words and one with carry of the
 * high ones), the index step, the compare and the branch back. The empty
 * asm claims to change each loaded value, so that the compiler can neither
 * merge the loads nor turn the loop into vector code; it emits no
 * instruction. The count is at least 1, so the test comes at the end and
 * the function has no path around the loop. Kept out of main so that the
 * loop has its registers to itself.
 */
__attribute__((noinline)) static long long sum_array(const int *values, long count)
{
    long long sum = 0;
    long i = 0;
    do {
        int value = values[i];
        asm volatile("" : "+r"(value));
        sum += value;
    } while (++i < count);
    return sum;
}

int main(int argc, char *argv[])
{
    long count = default_elements;
    if (argc > 2 || (argc == 2 && !read_elements(argv[1], &count))) {
        fprintf(stderr, "usage: array_sum [ELEMENTS]   (a whole number from 1 to %ld)\n", max_elements);
        return 2;
    }
    int *values = static_cast<int *>(malloc(static_cast<size_t>(count) * sizeof(int)));
    if (values == nullptr) {
        fprintf(stderr, "array_sum: cannot allocate %ld elements\n", count);
        return 1;
    }
    for (long i = 0; i < count; i++) values[i] = static_cast<int>(i);
    printf("Elements: %ld\n", count);

    /* Opens the group of six counters, disabled; on any failure it has
     * written why and ended the program with status 1. */
    a72MeasureDataAccessEvents();
    start_clock();
    if (!peStartCounting()) return 1;
    long long sum = sum_array(values, count);
    if (!peStopCounting()) return 1;
    double seconds = get_clock_time();

    printf("Sum: %lld\n", sum);
    print_clock_time(stdout, seconds);
    a72PrintDataAccessEvents(stdout);
    free(values);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "array_sum: cannot write its standard output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
