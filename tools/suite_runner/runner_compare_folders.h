// The results folders compare reads: each folder's results.json and the
// figures of its summary, each matched by program, arguments, section and
// label.
#ifndef RUNNER_COMPARE_FOLDERS_H
#define RUNNER_COMPARE_FOLDERS_H

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "runner_provenance.h"
#include "runner_sweep_plot.h"

// A figure's program, arguments, section and label.
using CompareKey = std::tuple<std::string, std::string, std::string, std::string>;

// One entry of a summary; median, min and max only if it is a measurement.
struct CompareFigure {
    CompareKey key;  // program, arguments, section, label
    std::string unit;
    Provenance provenance;
    double share;       // -1 when none
    int repeats, runs;  // the repeats that are measurements, and all that gave it
    double median, min, max;
    std::string median_whole;  // a whole median exactly, beyond a double's 53 bits; "" for others
    // What a runner that keeps them wrote, NaN, false or empty from one
    // before: whether its values were computed from its counts, its
    // measurements' values (one a repeat), their sample standard deviation
    // and CV, and a shared count's median scaled estimate.
    bool computed;
    std::vector<double> values;
    double stddev, cv, estimate;
};

// A program with its arguments, and the exit statuses of its runs in a
// folder (-1 for a run that never started), in the order of its runs.
struct CompareProgram {
    std::string name;  // "link_hop 32"
    std::vector<int> statuses;
};

struct CompareFolder {
    std::string dir;
    std::string file;  // dir's results.json, as messages name it
    nlohmann::ordered_json results;
    std::vector<CompareFigure> figures;
    std::vector<CompareProgram> programs;  // in the order their first runs appear
};

// Reads dir's results.json, its runs and its summary; says why not on
// standard error. A folder that contradicts itself (a minimum above its
// maximum, a share outside 0 to 1, more repeats than runs, more runs than
// its program's in the runs list, a count that does not fit) is refused with the entry and the field named, as the
// runner would never have written it.
// The runner writes results.json last, so a folder without one is a run
// that did not complete: killed, or still running.
bool runner_compare_load_folder(const std::string &dir, CompareFolder &folder);

// A text of the folder's metadata, or "" when it has none.
std::string runner_compare_metadata_text(const CompareFolder &folder, const char *key);

// The entry's whole number under key, 0 to INT_MAX; false if it has none
// that fits.
bool runner_compare_entry_count(const nlohmann::ordered_json &entry, const char *key, int &value);

// The sweep of a results folder's results.json ("sweep": {"points": [...]})
// as a series under the given name: each point's quantities with their
// provenances, a value null where it is no measurement.
bool runner_series_from_json(const nlohmann::ordered_json &results, const std::string &name, SweepSeries &series,
                             std::string &error);

#endif
