// The programs' reports, read back into figures. Every line a program writes
// on its standard output is one of the known formats: the programs' own
// lines, listed in runner_reports.cpp, and the lines of every recipe's
// report, taken from the recipes' own tables (pe_recipes.h). A line that is
// none of them is an error that names it, so that no figure is ever
// dropped unseen.
#ifndef RUNNER_REPORTS_H
#define RUNNER_REPORTS_H

#include <cmath>
#include <string>
#include <vector>

#include "runner_provenance.h"

struct peRecipe;

// What kind of figure a line holds: a setting the program prints before its
// work, a counter's count, a ratio derived from counts, a time, or a result
// of the work itself.
enum FigureKind { FIGURE_SETTING, FIGURE_COUNT, FIGURE_RATIO, FIGURE_TIME, FIGURE_RESULT };

struct Figure {
    std::string section;  // the banner above it, its lines joined by " / "; "" before any banner
    std::string label;    // as printed, without the colon
    std::string unit;
    FigureKind kind = FIGURE_SETTING;
    std::string text;      // the value as printed: digits, a sign, a decimal point
    bool integer = false;  // text is a whole number
    // A ratio of a recipe's report computed at full precision from the
    // report's own counts, as its program computes it before printing it
    // with three decimals (and the model's from its counts); NaN for a
    // figure taken as printed.
    double computed = NAN;
    // A count or ratio of a recipe's report: the recipe, the report's
    // number among the program's reports (from 0, in the order printed, the
    // order the program opened their groups), and the events its line
    // reads: the count's, or a metric's numerator and divisor. Null and -1
    // for the programs' own lines.
    const peRecipe *recipe = nullptr;
    int report = -1;
    int first_event = -1, second_event = -1;
    // What the figure is (runner_sources.h judges it): whole until judged.
    Provenance provenance = PROVENANCE_WHOLE;
    double share = -1;   // the part of its window its counters ran, 0 to 1; -1 when not measured
    std::string reason;  // why it is no measurement, in words; "" for one
    // A count of the whole process by the launcher (whole_count): its
    // selector, its provenance and share judged from its own times.
    bool whole = false;
    unsigned whole_type = 0;
    unsigned long long whole_config = 0;
    // The counting window a modelled figure's counts are the model's for,
    // "G.W" as the watch numbers them; "" for a figure of the program's.
    std::string window;
};

struct ParsedReport {
    std::vector<Figure> figures;
    std::string error;  // empty when every line was known
};

// Parses a program's standard output, written under the POSIX locale.
// Every recipe's report is told by its lines, all of them in its order.
ParsedReport parse_report(const std::string &output);

// The launcher's counts of a whole process, read from the end of its
// standard error (whole_count's lines after the program's own) into
// figures under the section whole_section, each judged by its enabled
// and running times: whole, shared with its share, or not counted. False
// with error for a line of the launcher in no known format; none found
// gives no figures.
extern const char whole_section[];
bool runner_read_whole_counts(const std::string &errors, std::vector<Figure> &figures, std::string &error);

// Every recipe of the libraries' list (PE_RECIPES), in its order.
const std::vector<const peRecipe *> &runner_recipes();

// Whether a figure is a measurement's instructions count, whose 0 after
// the work ran says that its group never counted.
bool is_instruction_figure(const Figure &figure);

// A count's event as perf's selector, type:config ("4:0x4", "0:0x1");
// "" for a figure that is no event's count (a ratio, a setting, a time).
std::string runner_figure_event(const Figure &figure);

// The value of a figure as a number: its computed value where it has
// one, else its text.
double figure_value(const Figure &figure);

// perf's scaled estimate of a count whose group shared the counters, the
// count times its window's enabled time over its running time (count /
// share), to the nearest whole number; NaN for any other figure.
double figure_estimate(const Figure &figure);

#endif
