/*
 * matrix: the workload of the matrix programs. Three square matrices of
 * doubles in static storage, stored row by row, and the kernels that fill
 * them and form the product R = A x B in two loop orders.
 *
 * The programs reach the matrices only through the kernels; the matrices
 * have external linkage so that tests can read and set them. The loop the
 * three programs share, matrix_runs, makes their counted runs.
 */
#ifndef MATRIX_H
#define MATRIX_H

/*
 * Rows and columns of every matrix, and the bound of every loop. At 1000 a
 * matrix is 8,000,000 bytes, several times the largest L2 cache a Cortex-A72
 * can have, so the walk down a column of B (8,000 bytes per step) misses in
 * the caches and the TLB; and the 1,000,000,000 steps of one product run for
 * seconds, so the counts describe the loop and not the set-up around it.
 */
#define MATRIX_SIZE 1000

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Left operand A, right operand B and result R; X[i][j] is row i, column j. */
extern double matrix_a[MATRIX_SIZE][MATRIX_SIZE];
extern double matrix_b[MATRIX_SIZE][MATRIX_SIZE];
extern double matrix_r[MATRIX_SIZE][MATRIX_SIZE];

/* Fill A and B from rand (A(0,0), B(0,0), A(0,1), ... row by row) with
 * single-precision values in [0, 1], and set every element of R to +0.0. */
void initialize_matrices(void);

/* R = A x B in the order i-j-k: one dot product per element of R, summed in
 * single precision. The earlier contents of R are never read. */
void multiply_matrices(void);

/* R += A x B in the order i-k-j, adding each product to R in memory in
 * double precision. It relies on the zeros initialize_matrices leaves. */
void interchange(void);

/*
 * One counted run of a matrix program: the recipe that opens the group,
 * the kernel counted after initialize_matrices, the banner, written whole
 * as it stands, and the recipe's report.
 */
struct matrix_run {
    int (*measure)(void);
    void (*kernel)(void);
    const char *banner;
    int (*print)(FILE *stream);
};

/*
 * How a program makes its runs: MATRIX_BANNER_FIRST writes each banner
 * before the group is opened (by then a group that cannot be opened ends
 * the process after it), otherwise after the count, just before the
 * report; MATRIX_TIMED times each run from after the open until after its
 * report, and writes the clock line after the report.
 */
enum { MATRIX_BANNER_FIRST = 1, MATRIX_TIMED = 2 };

/*
 * Makes the runs in order, each opening its group, counting the
 * initialisation and the kernel, and writing its banner and report to
 * standard output.
 */
void matrix_runs(const struct matrix_run *runs, size_t count, unsigned options);

#ifdef __cplusplus
}
#endif

#endif
