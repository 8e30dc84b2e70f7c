/*
 * flip_branch: the workload of the branch-misprediction program. A byte
 * array of '1' and '0' characters and the scan that counts its '1' bytes
 * with one data-dependent branch per byte.
 */
#ifndef FLIP_BRANCH_H
#define FLIP_BRANCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Fill the first length bytes of array, first to last: all '1' if
 * always_one is set, else all '0' if always_zero is set, else '1' for an
 * odd and '0' for an even rand value, one call per byte. */
void initialize_test_array(int length, char *array, int always_one, int always_zero);

/* How many of the first length bytes of array are '1'; 0 for a length of
 * 0 or less. */
int test_loop(int length, const char *array);

/* Scan the first length bytes of array repeats times; the counts are
 * dropped. */
void run_the_test(int repeats, int length, const char *array);

#ifdef __cplusplus
}
#endif

#endif
