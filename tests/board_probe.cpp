/*
 * board_probe: the figures that the board tests' predictions of the
 * programs' instruction counts rest on, measured on the board itself with
 * the suite's own libraries.
 *
 *   board_probe window        instructions retired in an empty counting
 *                             window: what entering and leaving one costs
 *   board_probe init          instructions retired by initialize_matrices,
 *                             counted twice in one process: the first call
 *                             touches the matrices' pages for the first
 *                             time, the second continues rand's sequence,
 *                             as the later runs of a matrix program do
 *   board_probe ones LENGTH   the '1' bytes that flip_branch's fill writes
 *                             into LENGTH bytes from rand's first state
 *
 * Each count comes from the native instruction group, opened and read as
 * the programs do.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flip_branch.h"
#include "matrix.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"

namespace {

/* The instructions retired while work runs, in a group of its own. */
long long count_instructions(void (*work)(void))
{
    a72MeasureInstructionEvents();
    peStartCounting();
    if (work != nullptr) work();
    peStopCounting();
    return peReadCount(0);
}

int usage()
{
    fputs("usage: board_probe window | init | ones LENGTH\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && strcmp(argv[1], "window") == 0) {
        printf("window %lld\n", count_instructions(nullptr));
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "init") == 0) {
        long long first = count_instructions(initialize_matrices);
        long long second = count_instructions(initialize_matrices);
        printf("init %lld %lld\n", first, second);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "ones") == 0) {
        char *end = nullptr;
        long length = strtol(argv[2], &end, 10);
        if (*end != '\0' || length < 1 || length > 1000000000) return usage();
        char *array = static_cast<char *>(malloc(length));
        if (array == nullptr) {
            fprintf(stderr, "board_probe: cannot allocate %ld bytes\n", length);
            return 1;
        }
        initialize_test_array(static_cast<int>(length), array, 0, 0);
        long ones = 0;
        for (long i = 0; i < length; i++) ones += array[i] == '1';
        printf("ones %ld\n", ones);
        return 0;
    }
    return usage();
}
