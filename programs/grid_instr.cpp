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
#include "pe_assist.h"
#include "pe_cortex_a72.h"

/* One measured run: the counted kernel and the banner's title line. */
struct grid_run {
    void (*kernel)(void);
    const char *title;
};

static const struct grid_run grid_runs[] = {
    {multiply_matrices, "Matrix Mult: Instruction events\n"},
    {interchange, "Interchange: Instruction events\n"},
};

static const char banner_rule[] = "*************************************\n";

int main(void)
{
    /* The results of start, stop and print are not looked at: those calls
     * report their own failures, and the run goes on. A group that cannot
     * be opened ends the process inside the Measure function, after the
     * run's banner. */
    for (size_t n = 0; n < sizeof grid_runs / sizeof grid_runs[0]; n++) {
        const struct grid_run *run = &grid_runs[n];
        fputs(banner_rule, stdout);
        fputs(run->title, stdout);
        fputs("Cortex-A72 native events\n", stdout);
        fputs(banner_rule, stdout);
        a72MeasureInstructionEvents();
        peStartCounting();
        initialize_matrices();
        run->kernel();
        peStopCounting();
        a72PrintInstructionEvents(stdout);
    }
    return finish_output("grid_instr");
}
