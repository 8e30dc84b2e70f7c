/*
 * matrix: the matrices, their kernels and the counted runs of the matrix
 * programs. The module is built without optimisation and without
 * floating-point contraction, unrolling or vectorising, so each loop below
 * runs as written: every index, operand and running sum is loaded from and
 * stored to memory at each step, and each innermost step is one multiply
 * followed by one separate add.
 */
#include "matrix.h"

#include <cstdlib>

#include "pe_assist.h"

/* Static and zero-initialised with the program image: nothing touches the
 * pages before the first initialize_matrices, so their first-touch faults
 * fall inside the first counted run. */
double matrix_a[MATRIX_SIZE][MATRIX_SIZE];
double matrix_b[MATRIX_SIZE][MATRIX_SIZE];
double matrix_r[MATRIX_SIZE][MATRIX_SIZE];

/* 2^31, one more than the largest rand value of the target's libc; the
 * quotient therefore lies in [0, 1]. */
static const float rand_range = 2147483648.0f;

void initialize_matrices(void)
{
    /* rand is never seeded: every process starts on the default sequence,
     * and a second call continues it, so runs are repeatable. */
    for (int i = 0; i < MATRIX_SIZE; i++) {
        for (int j = 0; j < MATRIX_SIZE; j++) {
            matrix_a[i][j] = (double)((float)rand() / rand_range);
            matrix_b[i][j] = (double)((float)rand() / rand_range);
            matrix_r[i][j] = 0.0;
        }
    }
}

void multiply_matrices(void)
{
    for (int i = 0; i < MATRIX_SIZE; i++) {
        for (int j = 0; j < MATRIX_SIZE; j++) {
            float s = 0.0f;
            /* Along row i of A, down column j of B. The running sum is
             * widened, the rounded product added, and narrowed back. */
            for (int k = 0; k < MATRIX_SIZE; k++) {
                s = (float)((double)s + matrix_a[i][k] * matrix_b[k][j]);
            }
            matrix_r[i][j] = (double)s;
        }
    }
}

void interchange(void)
{
    for (int i = 0; i < MATRIX_SIZE; i++) {
        for (int k = 0; k < MATRIX_SIZE; k++) {
            /* Along row k of B and row i of R; R is loaded and stored at
             * every step, there is no running sum. */
            for (int j = 0; j < MATRIX_SIZE; j++) {
                matrix_r[i][j] = matrix_r[i][j] + matrix_a[i][k] * matrix_b[k][j];
            }
        }
    }
}

/*
 * The results of start, stop and print are not looked at: those calls
 * report their own failures, and the run goes on. A group that cannot be
 * opened ends the process inside the Measure function.
 */
void matrix_runs(const struct matrix_run *runs, size_t count, unsigned options)
{
    for (size_t n = 0; n < count; n++) {
        const struct matrix_run *run = &runs[n];
        if (options & MATRIX_BANNER_FIRST) fputs(run->banner, stdout);
        run->measure();
        if (options & MATRIX_TIMED) start_clock();
        peStartCounting();
        initialize_matrices();
        run->kernel();
        peStopCounting();
        if (!(options & MATRIX_BANNER_FIRST)) fputs(run->banner, stdout);
        run->print(stdout);
        if (options & MATRIX_TIMED) print_clock_time(stdout, get_clock_time());
    }
}
