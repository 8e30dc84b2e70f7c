// What a run of the runner holds: each program run with its outcome and
// figures, and the figures summed up over the repeats.
#ifndef RUNNER_REPEATS_H
#define RUNNER_REPEATS_H

#include <string>
#include <vector>

#include "runner_reports.h"

struct RunRecord {
    std::string program;
    std::string arguments;  // the program's arguments joined by one blank
    int repeat;             // from 1
    int status;             // the program's exit status; 128 + N for signal N; -1 if it never ran
    double seconds;         // wall time of the run
    std::string files;      // the stem of its files in the results folder: STEM.stdout, .stderr, .status
    std::string board;      // the board's processor it ran on; "" off the board
    std::string place;      // where its figures came from, as runner_place_name names it
    std::string parse_error;
    std::string watch_error;     // why the watch's record could not be read; "" when it could
    std::string model_error;     // why the model's record could not be read; "" when it could or none was asked
    std::string files_error;     // why the runner could not write or move in its files; "" when it could
    std::string interrupted_by;  // the signal that interrupted the runner while it ran ("SIGINT"); "" for none
    std::vector<Figure> figures;
    std::string incomplete;  // how it did not complete, in one line; "" when it did
};

// One figure over the repeats. Its median, minimum and maximum rest on the
// repeats whose value is a measurement alone; a modelled figure's, summed
// up apart from the counted one of the same label, on its modelled values.
struct FigureSummary {
    std::string program;
    std::string arguments;
    std::string section;
    std::string label;
    std::string unit;
    std::string place;  // where its repeats ran, runner_place_name's name: the first repeat's
    std::string event;  // its event's selector, runner_figure_event's; "" for a figure that is no event
    FigureKind kind;
    bool integer;
    int repeats;  // the repeats whose value is a measurement (modelled, for a modelled figure)
    int runs;     // the repeats that gave the figure at all
    // Counted while shared when any of its measurements was, whole when
    // all were; with none, the provenance most of its repeats had.
    Provenance provenance;
    double share;        // the lowest share of its measurements' windows; -1 when none was measured
    std::string reason;  // why it is no measurement: the first repeat's reason of its provenance
    int by_provenance[runner_provenance_count];  // the repeats of each provenance
    // As the programs print them: whole numbers exact at any size, a median
    // between two whole numbers with its .5; a computed ratio in full (the
    // shortest text that reads back); empty when no measurement.
    std::string median_text, min_text, max_text;
    bool computed = false;  // its values were computed from its reports' counts, not read from their text
    // Over its measurements: their values in the order of the repeats, and
    // their sample standard deviation and coefficient of variation (NaN
    // below 2 values, the CV also for a mean of 0).
    std::vector<double> values;
    double stddev = NAN, cv = NAN;
    // A count counted while shared: the median, minimum and maximum of its
    // repeats' scaled estimates (a whole repeat's count is its own); ""
    // for any other figure.
    std::string estimate_median_text, estimate_min_text, estimate_max_text;
};

// Per figure (program, arguments, section, label and whether it is
// modelled, in the order the runs first give them), the median, minimum
// and maximum of its measurements, or of its modelled values, and their
// spread.
std::vector<FigureSummary> runner_summarise(const std::vector<RunRecord> &runs);

#endif
