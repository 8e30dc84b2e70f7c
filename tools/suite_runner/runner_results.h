// The results folder of a run: named after the date and time it began, never
// one that exists, holding each program's output, results.csv,
// summary.csv and results.json.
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

// results.csv: one schema whatever the options, a row per figure and
// repeat. place is where it ran (runner_place_name), event its event's
// selector ("4:0x4", empty for a figure that is no event), value empty
// where it is no measurement, and window the G.W a modelled figure's
// counts are the model's for (its provenance modelled, not_modelled or
// modelled_no_value; empty for a counted figure).
extern const char runner_results_csv_header[];
std::string runner_results_csv(const std::vector<RunRecord> &runs);

// summary.csv: a row per figure over its repeats, its median, minimum and
// maximum (empty without a measurement), the repeats they rest on and the
// runs that gave the figure at all.
extern const char runner_summary_csv_header[];
std::string runner_summary_csv(const std::vector<FigureSummary> &summary);

// The same figures with the metadata, and a sweep's points if given; each
// figure's and summary's "place" and "event" as in the CSV (event null for
// a figure that is no event), each figure's "window" its G.W for a
// modelled one, null for a counted one; each run's "place" too.
nlohmann::ordered_json runner_results_json(const nlohmann::ordered_json &metadata, const std::vector<RunRecord> &runs,
                                           const std::vector<FigureSummary> &summary);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string runner_csv_field(const std::string &text);

#endif
