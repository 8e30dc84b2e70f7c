// The summary of a run in two forms: the whole table, every figure with its
// median, minimum, maximum and what it is, kept in the results folder as
// summary.txt; and the screen's, a line for each figure, read at a glance.
#ifndef RUNNER_SCREEN_H
#define RUNNER_SCREEN_H

#include <string>
#include <vector>

#include "runner_repeats.h"

// The whole table, a CSV-like table whatever its figures' widths: its
// heading (the repeats, and pooled, the programs listed more than once, as
// session_listed_again words them), a header row and a row per figure
// (program, arguments, where it ran as runner_place_name names it,
// section, figure, median, min, max, unit, the repeats they rest on and
// what it is), CSV fields as results.csv quotes them; then the numbered
// notes that say why a figure is no measurement.
std::string runner_summary_table(const std::vector<FigureSummary> &summary, int repeats, const std::string &pooled);

// The screen's summary, as perf stat prints its counts: for each program
// a heading naming it and where it ran (runner_place_name), with its
// section named by what tells it from the program's other sections; then
// a line per figure, its value, unit and label, its spread (lowest to
// highest, and the repeats) only where there are repeats, and whether it
// was shared; a figure without a value shows what it is in the value's
// place ("<not implemented here>"), as perf prints "<not supported>".
// table names the file that holds the whole table. Where the model
// counted too, each count and metric has a column beside it with its
// modelled median ("modelled 1024", or "model: not modelled").
std::string runner_summary_screen(const std::vector<FigureSummary> &summary, int repeats, const std::string &pooled,
                                  const std::string &table);

// What the screen calls a program's section: the parts (between " / ")
// that not all of its sections share; "" for a program's only section.
std::string runner_screen_section(const std::vector<std::string> &sections, const std::string &section);

#endif
