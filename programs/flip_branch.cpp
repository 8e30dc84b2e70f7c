/*
 * flip_branch: how well the processor predicts a branch whose direction is
 * random. It fills 20,000,000 bytes with random '1' and '0' characters and
 * scans them 200 times under the native instruction and branch group, then
 * writes a banner, the clock line and the report. Arguments are ignored.
 *
 * The module is built without optimisation, so the scan keeps the shape
 * described at test_loop.
 */
#include "flip_branch.h"

#include <cstdio>
#include <cstdlib>

#include "output_check.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"

/* 20,000,000 bytes is many times any cache of the processor, so the scan
 * streams from memory and no branch history can learn the pattern; 200
 * scans make 4,000,000,000 branches, enough to swamp the set-up. */
static const int array_length = 20000000;
static const int repeat_count = 200;

/* Fixed content switches: both off gives the random array. Turning one on
 * gives an array every predictor gets right, for comparison. */
static const int always_one = 0;
static const int always_zero = 0;

/* The registers that hold the scan's count and cursor. At -O0 every other
 * local lives in memory, so naming these two keeps them in registers while
 * the remaining length stays in memory, as the measured shape requires. */
#if defined(__arm__)
#define FLIP_COUNT_REGISTER "r4"
#define FLIP_CURSOR_REGISTER "r5"
#elif defined(__x86_64__)
#define FLIP_COUNT_REGISTER "rbx"
#define FLIP_CURSOR_REGISTER "r12"
#else
#error "name two callee-saved registers for the scan on this architecture"
#endif

void initialize_test_array(int length, char *array, int always_one_switch, int always_zero_switch)
{
    for (int i = 0; i < length; i++) {
        if (always_one_switch)
            array[i] = '1';
        else if (always_zero_switch)
            array[i] = '0';
        else
            array[i] = (rand() & 1) ? '1' : '0';
    }
}

/*
 * Per byte: one byte load through the cursor, one compare with '1' and one
 * conditional branch over the increment of the count; then the remaining
 * length is read, decreased and written back in memory and read again for
 * the test for greater than 0 that closes the loop.
 *
 * The test is spelt as a switch: at -O0 the == spelling first turns the
 * compare into a 0/1 value with predicated moves and then branches on that,
 * while a switch compiles to the compare and the branch alone.
 */
int test_loop(int length, const char *array)
{
    register int count asm(FLIP_COUNT_REGISTER) = 0;
    register const char *cursor asm(FLIP_CURSOR_REGISTER) = array;
    int remaining = length;
    while (remaining > 0) {
        switch (*cursor++) {
        case '1':
            count++;
        }
        remaining--;
    }
    return count;
}

void run_the_test(int repeats, int length, const char *array)
{
    int down = repeats;
    while (down-- != 0) test_loop(length, array);
}

static const char banner_rule[] = "*************************************\n";

int main(void)
{
    char *array = (char *)malloc(array_length);
    if (array == NULL) {
        fprintf(stderr, "flip_branch: cannot allocate the test array of %d bytes\n", array_length);
        return 1;
    }
    initialize_test_array(array_length, array, always_one, always_zero);

    fputs(banner_rule, stdout);
    fputs("Mispredicts: Instruction events\n", stdout);
    fputs("Cortex-A72 native events\n", stdout);
    if (always_one)
        fputs("Always one\n", stdout);
    else if (always_zero)
        fputs("Always zero\n", stdout);
    else
        fputs("Randomized one and zero\n", stdout);
    fputs(banner_rule, stdout);

    /* The clock starts before the group is opened, so the time includes
     * the opening. */
    start_clock();
    a72MeasureInstructionEvents();
    peStartCounting();
    run_the_test(repeat_count, array_length, array);
    peStopCounting();
    print_clock_time(stdout, get_clock_time());
    a72PrintInstructionEvents(stdout);
    return finish_output("flip_branch");
}
