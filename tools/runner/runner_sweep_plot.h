// The runner's plots of a sweep: PNG files drawn by gnuplot, the time per
// load and the miss ratios against the size walked, on a base-2 logarithmic
// axis marked at the Cortex-A72's cache and TLB sizes.
#ifndef RUNNER_SWEEP_PLOT_H
#define RUNNER_SWEEP_PLOT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// One size of a sweep. The last three are NaN unless the point counted.
struct SweepPoint {
    long long argument;  // the program's size argument
    double size_bytes;   // the memory it walks
    double time_per_load_ns;
    bool counted;
    double cycles_per_load, l1_miss_ratio, l2_miss_ratio;
};

// A sweep under the name its curves carry in the plot's key.
struct SweepSeries {
    std::string name;
    std::vector<SweepPoint> points;
};

// The size of every PNG, in pixels.
const int runner_plot_width = 900, runner_plot_height = 560;

// Each draws one line with points per series into a PNG at png_path. Names
// and the title are drawn as they are, but for their control characters.
// On failure (nothing to plot, gnuplot missing or failing) they return
// false with the reason in error, and leave no PNG behind.
bool runner_plot_time_per_load(const std::vector<SweepSeries> &series, const std::string &title,
                               const std::string &png_path, std::string &error);
// The L1 and L2 miss ratios of the points that counted; refuses a plot
// with "no point of the sweep counted" when none did.
bool runner_plot_miss_ratios(const std::vector<SweepSeries> &series, const std::string &title,
                             const std::string &png_path, std::string &error);

// The sweep of a results folder's results.json ("sweep": {"points": [...]})
// as a series under the given name. A counted point's ratio may be null
// (its counters read nothing to divide by) and is then NaN.
bool runner_series_from_json(const nlohmann::ordered_json &results, const std::string &name, SweepSeries &series,
                             std::string &error);

#endif
