// The runner's plots of a sweep: PNG files drawn by gnuplot, a quantity per
// load or the miss ratios against the size walked, on a base-2 logarithmic
// axis marked at the Cortex-A72's cache and TLB sizes. Only measurements are
// drawn; a plot with none to draw is not made.
#ifndef RUNNER_SWEEP_PLOT_H
#define RUNNER_SWEEP_PLOT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner_provenance.h"

// What a sweep gives at each point: counted, and with --model the
// Cortex-A72 model's figures of the same windows.
enum SweepQuantity {
    SWEEP_TIME_PER_LOAD,
    SWEEP_CYCLES_PER_LOAD,
    SWEEP_L1_MISS_RATIO,
    SWEEP_L2_MISS_RATIO,
    SWEEP_MODELLED_CYCLES_PER_LOAD,
    SWEEP_MODELLED_L1_REFILLS_PER_LOAD,
    SWEEP_MODELLED_L2_REFILLS_PER_LOAD,
    SWEEP_MODELLED_L1_MISS_RATIO,
    SWEEP_MODELLED_L2_MISS_RATIO,
};
const int runner_sweep_quantity_count = SWEEP_MODELLED_L2_MISS_RATIO + 1;

// Whether the quantity is one of the model's.
bool runner_sweep_modelled_quantity(SweepQuantity quantity);

// Its name in the CSV and JSON ("cycles_per_load"); in words ("cycles per load").
const char *runner_sweep_quantity_name(SweepQuantity quantity);
const char *runner_sweep_quantity_words(SweepQuantity quantity);

// A quantity at one point: its value when it is a measurement (NaN
// otherwise), and what it is, from the figures it rests on. -1 stands for
// no figure at all: the point's runs gave none. A miss ratio keeps the
// events it divides by (the reads' median), -1 for other quantities and
// where they are not known.
struct SweepValue {
    double value;
    int provenance;
    double divisor = -1;
};

// Below this many reads a miss ratio is a handful of cold misses: one
// event moves it by more than a hundredth, so it says nothing of the
// cache's behaviour at that size. The plots draw such a ratio as a hollow
// mark off its curve.
const double runner_few_reads = 100;

// Whether the value is a ratio of fewer than runner_few_reads reads.
bool runner_sweep_few_reads(const SweepValue &value);

// A tic of a logarithmic axis: where it stands and its label ("0.02", "5", "2e+06").
struct PlotTic {
    double value;
    std::string label;
};

// Tics at readable values for a logarithmic axis over [smallest, largest]
// (both above 0): decades, or 1, 2 and 5 times a power of ten, or every
// digit, or every tenth of one, the coarsest of these that gives at least
// four, thinned to at most a dozen. The first tic is at or below smallest
// and the last at or above largest, so that they bound the axis.
std::vector<PlotTic> runner_plot_log_tics(double smallest, double largest);

// A point's provenance as the CSV and JSON name it ("absent" for -1), and in words.
const char *runner_sweep_provenance_name(int provenance);
const char *runner_sweep_provenance_words(int provenance);

// Whether a value is the model's (modelled, or what it could not give),
// which a model-free run's modelled quantities, all absent, never are.
bool runner_sweep_modelled_value(const SweepValue &value);

// Whether the value is one to draw: a measurement, or a modelled value of
// a modelled quantity.
bool runner_sweep_measured(const SweepValue &value);

// One size of a sweep.
struct SweepPoint {
    long long argument;  // the program's size argument
    double size_bytes;   // the memory it walks
    SweepValue values[runner_sweep_quantity_count];
    double share;  // the lowest share of the windows its counts rest on; -1 when none
};

// A sweep under the name its curves carry in the plot's key.
struct SweepSeries {
    std::string name;
    std::vector<SweepPoint> points;
};

// What one picture draws: its y axis, and one or two quantities per series.
struct SweepPlot {
    const char *name;  // in messages: "miss-ratio" (picture)
    const char *ylabel;
    const char *note;  // a line under the title, on what the figures are; null for none
    bool logarithmic;  // a logarithmic y axis; else 0 to 1, for ratios
    int count;
    SweepQuantity quantities[4];
};

extern const SweepPlot runner_time_plot;   // time per load, ns
extern const SweepPlot runner_board_plot;  // cycles per load, as the emulated board counts them
extern const SweepPlot runner_miss_plot;   // the L1 and L2 miss ratios
extern const SweepPlot runner_model_plot;  // the modelled cycles and L1 and L2 refills per load, the board's cycles
extern const SweepPlot runner_model_miss_plot;  // the modelled L1 and L2 miss ratios
// Time per load on QEMU's virt board, marked as maybe QEMU's clock.
extern const SweepPlot runner_virt_time_plot;

// Where its time is its own clock's, a sweep is drawn as time per load;
// on the emulated board, whose clock is the emulator's, as cycles per load.
const SweepPlot &runner_per_load_plot(bool board);

// The size of every PNG, in pixels.
const int runner_plot_width = 900, runner_plot_height = 560;

// Why the plot has nothing to draw from these series, in words ("no point
// has a measured cycles per load (not implemented here)"); "" when it has.
std::string runner_plot_nothing_to_draw(const std::vector<SweepSeries> &series, const SweepPlot &plot);

// Draws the plot into a PNG at png_path: per series and quantity, a line
// with points, each in a colour of its own, through its measurements; a
// series or quantity without one is left out, and a ratio of few reads is
// a hollow mark off the line. A logarithmic y axis has runner_plot_log_tics'
// tics over the values drawn. Names and the title are drawn as they are, but for their
// control characters. On failure (nothing to plot, gnuplot missing or
// failing) returns false with the reason in error, and leaves no PNG behind;
// no_gnuplot, where given, says whether the failure was that no gnuplot is
// on PATH.
bool runner_plot_sweep(const std::vector<SweepSeries> &series, const SweepPlot &plot, const std::string &title,
                       const std::string &png_path, std::string &error, bool *no_gnuplot = nullptr);

// How drawing a sweep's pictures ended: every picture with something to
// draw drawn; none, as no gnuplot is on PATH; or a plot failed.
enum SweepDrawing { SWEEP_DRAWN, SWEEP_NO_GNUPLOT, SWEEP_DRAW_FAILED };

// A sweep's pictures in its results folder: sweep.png, the quantity per
// load of the plot given (runner_per_load_plot's, or the virt board's),
// sweep_miss.png, the miss ratios, and where the model counted,
// sweep_model.png, its cycles and refills per load beside the board's
// cycles, and sweep_model_miss.png, its miss ratios. A picture with
// nothing to draw is not made, and notes says so in one line ("sweep: no
// miss-ratio picture: ..."); drawn holds the PNGs made. Where a plot that
// had something to draw failed, error says why, and the result whether it
// was for want of gnuplot.
SweepDrawing runner_draw_sweep(const SweepSeries &series, const SweepPlot &per_load, const std::string &title,
                               const std::string &folder, std::vector<std::string> &drawn,
                               std::vector<std::string> &notes, std::string &error);

#endif
