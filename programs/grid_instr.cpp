/*
 * grid_instr: compares the naive and the interchanged matrix product under
 * the processor's own instruction and branch events. Each run writes its
 * banner before the group is opened, then the report; nothing is timed.
 * Arguments are ignored.
 */
#include <cstddef>
#include <cstdio>

#include "matrix.h"
#include "output_check.h"
#include "pe_cortex_a72.h"

static const struct matrix_run grid_runs[] = {
    {a72MeasureInstructionEvents,
     multiply_matrices,
     "*************************************\n"
     "Matrix Mult: Instruction events\n"
     "Cortex-A72 native events\n"
     "*************************************\n",
     a72PrintInstructionEvents},
    {a72MeasureInstructionEvents,
     interchange,
     "*************************************\n"
     "Interchange: Instruction events\n"
     "Cortex-A72 native events\n"
     "*************************************\n",
     a72PrintInstructionEvents},
};

int main(void)
{
    matrix_runs(grid_runs, sizeof grid_runs / sizeof grid_runs[0], MATRIX_BANNER_FIRST);
    return finish_output("grid_instr");
}
