// The Cortex-A72 model's record of a job (STEM.model, which board.sh
// --model hands back beside the watch's), the one table that says which of
// the model's counters stands for each event the suite's recipes open, and
// the modelled figures made from them: each count and metric of a report
// again, from the model's counts of the same window, beside the kernel's.
#ifndef RUNNER_MODEL_H
#define RUNNER_MODEL_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runner_repeats.h"
#include "runner_reports.h"
#include "runner_sources.h"

// One window line: the window's group and number as the watch numbers them
// (from 1) and the model's counts by name. A name the record does not give
// is a counter the model did not count.
struct ModelWindow {
    int group, window;
    std::map<std::string, unsigned long long> counts;
};

struct ModelRecord {
    std::string settings_line;                                  // the settings line as written, "" when none
    std::vector<std::pair<std::string, std::string>> settings;  // its names and values, in order
    std::vector<ModelWindow> windows;
};

// Reads a model record: a settings line and window lines, each of name and
// value pairs after its first word(s). An empty record (a job that opened
// no window) is a record without windows; a window given twice is an
// error. False with error naming the
// first line it cannot read and its number.
bool runner_read_model(const std::string &text, ModelRecord &record, std::string &error);

// What the model gives for one event of the recipes: the counter that
// stands for it, or null and why it is not modelled.
struct ModelEventCounter {
    unsigned type;
    unsigned long long config;
    const char *event;    // the event's name, as the documents call it
    const char *counter;  // the model's counter's name in the record; null when not modelled
    const char *note;     // what the counter is for this event, or why there is none
};

// The table, in its order; and the entry of an event, or null when the
// table has none.
const std::vector<ModelEventCounter> &runner_model_table();
const ModelEventCounter *runner_model_event(unsigned type, unsigned long long config);

// The modelled figures of a run: for each count and metric of a report
// (figure.report >= 0), a figure of the same section, label, unit and kind
// from the model's window of the report's group (group report + 1, its last
// window as the watch numbers it, or the record's last of that group when
// there is no watch), its window named in figure.window. A count is the
// counter's value; a metric (a ratio, or a count per 1000 instructions) is
// computed from the modelled counts as the program computes it from the
// kernel's. What the model cannot give is PROVENANCE_NOT_MODELLED with the
// reason (no counter for the event, no record, no such window, a counter
// missing from the window, or a window that is not the kernel's: the
// model's instructions further than bound from the kernel's count of the
// report), and a metric whose divisor is 0
// PROVENANCE_MODELLED_NO_VALUE. A count of the whole process by the
// launcher (figure.whole) has its twin from the launcher's window (group
// whole_model_group, its last), checked against its own instructions with
// the launcher's path in place of the marks' (runner_model_whole_bound).
// model is null with model_error saying why when the record could not be
// read.
std::vector<Figure> runner_modelled_figures(const std::vector<Figure> &counted, const WatchRecord *watch,
                                            const ModelRecord *model, const std::string &model_error, long long bound);

// How far the model's instructions of a window may be from the kernel's on
// a board (board.sh's --cpu): the marks' path, and on the Cortex-A15 its
// kernel's VFP traps.
long long runner_model_window_bound(const std::string &board_cpu);

// The same for a window of a whole process, counted by the launcher
// whole_count, whose modelled twins runner_modelled_figures checks with
// this bound (given the report windows' bound of the same board).
long long runner_model_whole_bound(const std::string &board_cpu);

// A run's modelled figures from its record FOLDER/STEM.model, appended to
// its figures after the kernel's (already judged, with watch the watch's
// record or null). A record that cannot be read sets run.model_error, and a
// missing one is told in the figures' reason; settings_line gets the
// record's settings line if it is still empty.
void runner_add_modelled_figures(RunRecord &run, const std::string &folder, const WatchRecord *watch,
                                 std::string &settings_line, long long bound);

// The model's plugin, QEMU loads it on this machine: its file name in
// the tools folder of the runner's own build or installation.
extern const char runner_model_plugin[];

#endif
