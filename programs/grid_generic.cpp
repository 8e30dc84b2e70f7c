/*
 * grid_generic: counts the naive matrix product with the counter library's
 * two generic recipes, first the data-access group, then the instruction
 * group. Each run counts the initialisation and the product, then writes a
 * banner and the recipe's report to standard output. Arguments are ignored.
 */
#include <cstddef>
#include <cstdio>

#include "matrix.h"
#include "output_check.h"
#include "pe_assist.h"

static const struct matrix_run grid_runs[] = {
    {peMeasureDataAccessEvents,
     multiply_matrices,
     "*************************************\n"
     "Matrix Mult: Data access events\n"
     "*************************************\n",
     pePrintDataAccessEvents},
    {peMeasureInstructionEvents,
     multiply_matrices,
     "*************************************\n"
     "Matrix Mult: Instruction events\n"
     "*************************************\n",
     pePrintInstructionEvents},
};

int main(void)
{
    matrix_runs(grid_runs, sizeof grid_runs / sizeof grid_runs[0], 0);
    return finish_output("grid_generic");
}
