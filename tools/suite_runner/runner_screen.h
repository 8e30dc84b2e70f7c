// The summary of a run in two forms: the whole table, every figure with its
// median, minimum, maximum and what it is, kept in the results folder as
// summary.txt; and the screen's, a line for each figure that has a value,
// read at a glance.
#ifndef RUNNER_SCREEN_H
#define RUNNER_SCREEN_H

#include <string>
#include <vector>

#include "runner_repeats.h"

// The whole table: its heading (the repeats, and pooled, the programs
// listed more than once, as session_listed_again words them), a line per
// figure in aligned columns, and the numbered notes that say why a figure
// is no measurement.
std::string runner_summary_table(const std::vector<FigureSummary> &summary, int repeats, const std::string &pooled);

// The screen's summary, as perf stat prints its counts: for each program
// (and section, named by what tells it from the program's other sections)
// a line per figure that has a value, its unit and label, its spread
// (lowest to highest, and the repeats) only where there are repeats, and
// whether it was shared; then how many had no value and why. table names
// the file that holds the whole table. Where the model counted too, each
// count and metric has a column beside it with its modelled median
// ("modelled 1024", or "model: not modelled"), and a count the kernel gave
// no value for shows as "-" with its modelled one.
std::string runner_summary_screen(const std::vector<FigureSummary> &summary, int repeats, const std::string &pooled,
                                  const std::string &table);

// What the screen calls a program's section: the parts (between " / ")
// that not all of its sections share; "" for a program's only section.
std::string runner_screen_section(const std::vector<std::string> &sections, const std::string &section);

#endif
