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
#include "pe_assist.h"
#include "pe_cortex_a72.h"

/* One measured run: the recipe that opens the group, the counted kernel,
 * the banner's title line and the recipe's report. */
struct grid_run {
    int (*measure)(void);
    void (*kernel)(void);
    const char *title;
    int (*print)(FILE *stream);
};

static const struct grid_run grid_runs[] = {
    {a72MeasureDataAccessEvents, multiply_matrices, "Matrix Mult: Data access events\n", a72PrintDataAccessEvents},
    {a72MeasureTlbEvents, multiply_matrices, "Matrix Mult: TLB events\n", a72PrintTlbEvents},
    {a72MeasureDataAccessEvents, interchange, "Interchange: Data access events\n", a72PrintDataAccessEvents},
    {a72MeasureTlbEvents, interchange, "Interchange: TLB events\n", a72PrintTlbEvents},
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
        start_clock();
        peStartCounting();
        initialize_matrices();
        run->kernel();
        peStopCounting();
        fputs(banner_rule, stdout);
        fputs(run->title, stdout);
        fputs("Cortex-A72 native events\n", stdout);
        fputs(banner_rule, stdout);
        run->print(stdout);
        print_clock_time(stdout, get_clock_time());
    }
    return finish_output("grid_memory");
}
