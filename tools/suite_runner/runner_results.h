// The results folder of a run: named after the date and time it began, never
// one that exists, holding each program's output and results.csv and
// results.json.
#ifndef RUNNER_RESULTS_H
#define RUNNER_RESULTS_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner_repeats.h"
#include "tool_files.h"

// Makes PARENT/YYYY-MM-DD_HH-MM-SS (UTC), or with -2, -3... after it when
// that exists; returns its path, or "" with error set.
std::string runner_make_results_folder(const std::string &parent, std::string &error);

// One row per figure and repeat, then per figure its median, minimum and
// maximum as rows whose repeat is "median", "min" and "max". A modelled
// figure's rows (provenance modelled, not_modelled or modelled_no_value)
// follow the counted ones of its run; where there are any, a last column,
// window, gives the window G.W its counts are the model's for, and the
// counted rows leave it empty.
std::string runner_results_csv(const std::vector<RunRecord> &runs, const std::vector<FigureSummary> &summary);

// The same figures with the metadata, and a sweep's points if given; each
// figure's "window" is its G.W for a modelled one, null for a counted one.
nlohmann::ordered_json runner_results_json(const nlohmann::ordered_json &metadata, const std::vector<RunRecord> &runs,
                                           const std::vector<FigureSummary> &summary);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string runner_csv_field(const std::string &text);

#endif
