/*
 * grid_memory: compares the naive and the interchanged matrix product under
 * the processor's own data-access and TLB events, each kernel once with
 * each group. Each run is timed from after the group is opened until after
 * its report, and writes a banner, the report and the clock line.
 * Arguments are ignored.
 */
#include <cstddef>
#include <cstdio>

#include "matrix.h"
#include "output_check.h"
#include "pe_cortex_a72.h"

static const struct matrix_run grid_runs[] = {
    {a72MeasureDataAccessEvents,
     multiply_matrices,
     "*************************************\n"
     "Matrix Mult: Data access events\n"
     "Cortex-A72 native events\n"
     "*************************************\n",
     a72PrintDataAccessEvents},
    {a72MeasureTlbEvents,
     multiply_matrices,
     "*************************************\n"
     "Matrix Mult: TLB events\n"
     "Cortex-A72 native events\n"
     "*************************************\n",
     a72PrintTlbEvents},
    {a72MeasureDataAccessEvents,
     interchange,
     "*************************************\n"
     "Interchange: Data access events\n"
     "Cortex-A72 native events\n"
     "*************************************\n",
     a72PrintDataAccessEvents},
    {a72MeasureTlbEvents,
     interchange,
     "*************************************\n"
     "Interchange: TLB events\n"
     "Cortex-A72 native events\n"
     "*************************************\n",
     a72PrintTlbEvents},
};

int main(void)
{
    matrix_runs(grid_runs, sizeof grid_runs / sizeof grid_runs[0], MATRIX_TIMED);
    return finish_output("grid_memory");
}
