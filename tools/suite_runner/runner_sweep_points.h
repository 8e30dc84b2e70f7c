// A sweep: one program run over sizes, powers of two, each point a whole
// run, and what each point gives per load.
#ifndef RUNNER_SWEEP_POINTS_H
#define RUNNER_SWEEP_POINTS_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner_repeats.h"
#include "runner_sweep_plot.h"

// The programs a sweep can run, and how their arguments make sizes.
struct SweepProgram {
    const char *name;
    const char *count_label;   // the setting that echoes the argument
    const char *unit_label;    // the bytes one counted item spans
    const char *passes_label;  // the passes over the items
    long long unit_bytes;      // the same, to choose the arguments
    long long first;           // the smallest argument: a few items
    long long largest;         // the program's own bound
};

// The program of that name, or null.
const SweepProgram *runner_find_sweep_program(const std::string &name);

// The arguments, powers of two from the program's first up to those whose
// size stays within max_bytes.
std::vector<long long> runner_sweep_arguments(const SweepProgram &program, long long max_bytes);

// Each point from the summary of its runs: the size in bytes, the time per
// load (the clock over the loads: the items times the passes), the cycles
// per load and the L1 and L2 miss ratios. A quantity takes its figures'
// provenance: a measurement (shared when any of its figures was) when all
// of them are, else the first one's that is not, in the order numerator,
// items, passes; "absent" when a figure is missing. A clock that printed
// 0.000, shorter than it can tell, gives no time per load: no value. A miss
// ratio keeps the median of the reads it divides by. With the model, its
// cycles, its refills of the L1 D-cache and the L2 per load and its miss
// ratios, from the modelled figures alone: modelled, or what the model
// could not give; "absent" without the model.
std::vector<SweepPoint> runner_sweep_points(const SweepProgram &program, const std::vector<long long> &arguments,
                                            const std::vector<FigureSummary> &summary);

// A row per point: program, argument, size_bytes, then for each quantity its
// value (empty unless a measurement) and QUANTITY_provenance, then share
// (the lowest share of the windows its counts rest on, empty when none);
// the model's quantities only where any point has one that is not absent.
// The JSON's points hold the same keys, a value null unless a measurement.
std::string runner_sweep_csv(const SweepProgram &program, const std::vector<SweepPoint> &points);
nlohmann::ordered_json runner_sweep_json(const SweepProgram &program, const std::vector<SweepPoint> &points);

#endif
