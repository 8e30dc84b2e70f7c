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

/* One measured run: the recipe that opens the group, the counted kernel,
 * the banner's title line and the recipe's report. */
struct grid_run {
    int (*measure)(void);
    void (*kernel)(void);
    const char *title;
    int (*print)(FILE *stream);
};

static const struct grid_run grid_runs[] = {
    {peMeasureDataAccessEvents, multiply_matrices, "Matrix Mult: Data access events\n", pePrintDataAccessEvents},
    {peMeasureInstructionEvents, multiply_matrices, "Matrix Mult: Instruction events\n", pePrintInstructionEvents},
};

static const char banner_rule[] = "*************************************\n";

int main(void)
{
    /* The results of start, stop and print are not looked at: those calls
     * report their own failures, and the run goes on. A group that cannot
     * be opened ends the process inside the Measure function. */
    for (size_t n = 0; n < sizeof grid_runs / sizeof grid_runs[0]; n++) {
        const struct grid_run *run = &grid_runs[n];
        run->measure();
        peStartCounting();
        initialize_matrices();
        run->kernel();
        peStopCounting();
        fputs(banner_rule, stdout);
        fputs(run->title, stdout);
        fputs(banner_rule, stdout);
        run->print(stdout);
    }
    return finish_output("grid_generic");
}
