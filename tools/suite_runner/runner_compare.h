// suite_runner compare: two results folders side by side, figure by
// figure; what it does and its exit status are runner_compare_description.
#ifndef RUNNER_COMPARE_H
#define RUNNER_COMPARE_H

// argv[0] is "compare". Returns the exit status.
int runner_compare_main(int argc, char *argv[]);

// Its usage line, and what it does and its exit status, which --help
// prints under it.
extern const char runner_compare_usage[];
extern const char runner_compare_description[];

#endif
