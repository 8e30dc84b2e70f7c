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
    std::string parse_error;
    std::vector<Figure> figures;
    std::string incomplete;  // how it did not complete, in one line; "" when it did
};

// One figure over the repeats that counted it.
struct FigureSummary {
    std::string program;
    std::string arguments;
    std::string section;
    std::string label;
    std::string unit;
    bool integer;
    int repeats;  // the repeats whose value counted
    bool counted;
    // As the programs print them: whole numbers exact at any size, a median
    // between two whole numbers with its .5; empty when nothing counted.
    std::string median_text, min_text, max_text;
};

// Per figure (program, arguments, section, label, in the order the runs
// first give them), the median, minimum and maximum of the counted values.
std::vector<FigureSummary> runner_summarise(const std::vector<RunRecord> &runs);

#endif
