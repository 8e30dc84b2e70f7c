// suite_runner compare: two results folders side by side, figure by figure,
// each side's provenance and repeats, the ratio of their medians where both
// are measurements, and a mark where their repeats' ranges do not overlap;
// with --plot, both folders' sweeps on one plot.
#ifndef RUNNER_COMPARE_H
#define RUNNER_COMPARE_H

// argv[0] is "compare". Returns the exit status: 0 when done, 1 when a
// folder's results cannot be read or the plot cannot be made, 2 for bad
// usage.
int runner_compare_main(int argc, char *argv[]);

// Its usage line.
extern const char runner_compare_usage[];

#endif
