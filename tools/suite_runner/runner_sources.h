// What tells each figure of a run what it is: the watch's record of every
// counting window's enabled and running times, the program's own messages
// of failed reads, and the events this machine is known to count nothing
// for (the pre-flight check's findings and the emulated board's limits).
#ifndef RUNNER_SOURCES_H
#define RUNNER_SOURCES_H

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "runner_reports.h"

// One counter in one window, as the watch (libperf_watch.so) recorded it:
// its group (from 1, in the order the program opened them), the window
// (from 1 in its group), its place in the group (0 the leader), its
// selector, the leader's enabled time over the window and the counter's
// running time, in nanoseconds.
struct WatchedCounter {
    int group, window, counter;
    unsigned type;
    unsigned long long config;
    unsigned long long enabled, running;
};

struct WatchRecord {
    std::vector<WatchedCounter> counters;
    std::vector<std::pair<int, int>> failed_reads;  // group and counter of each read that failed
};

// Reads the watch's record; false with error naming the first line it
// cannot read: one in no known format, a running time above its enabled
// time, a window recorded twice or by a second process, or a last line cut
// short of its newline.
bool runner_read_watch(const std::string &text, WatchRecord &record, std::string &error);

// The dynamic loader's line in a program's standard error saying the watch
// library could not be preloaded into it (a junk file, a library of another
// machine), or "" when it says none.
std::string runner_watch_load_failure(const std::string &errors);

// Reads a record (the watch's, the model's) line by line with read_line,
// which takes a line and says why it cannot read it, or "" when it did.
// False at the first line it cannot, with error naming the record (what,
// "the watch's record"), the line's number from 1, why, and the line.
bool runner_read_record(const std::string &text, const char *what,
                        const std::function<std::string(const std::string &line)> &read_line, std::string &error);

// The events known to count nothing here, by recipe (its Measure
// function's name) and event, with the reason in words.
using MissingEvents = std::map<std::pair<std::string, int>, std::string>;

// From the check's JSON (its events whose "implemented" is false) and, on
// the emulated board, the board's own limits.
MissingEvents runner_missing_events(const nlohmann::ordered_json &preflight, bool on_emulated_board);

// Gives every figure of a run its provenance, its share and the reason it
// is no measurement. errors is the program's standard error; watch is its
// record, or null when it has none.
void runner_judge_figures(std::vector<Figure> &figures, const std::string &errors, const WatchRecord *watch,
                          const MissingEvents &missing);

#endif
