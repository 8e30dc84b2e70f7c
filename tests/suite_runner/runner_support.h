// Helpers of the runner's tests: the runner run in a child process, and
// its results folder read back.
#ifndef RUNNER_SUPPORT_H
#define RUNNER_SUPPORT_H

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

#include "test_support.h"

using json = nlohmann::ordered_json;

// What scripted_counts makes every program gain per window: the generic
// groups' instructions 5, the native groups' 5e9 over 4e9 cycles, 2^30 L1
// reads a quarter missed.
extern const char scripted_counts[];

struct RunnerRun {
    int status;
    std::string out, err;
    std::string folder;  // from the "results: " line
};

// Runs SUITE_RUNNER with args and the extra environment, on the given
// processors only if any are named; the results folder is the one its last
// line names.
RunnerRun run_runner(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
                     const std::vector<int> &cpus = {});

// The runner started and left running, for a test that signals it: its
// process and the files its output goes to.
struct RunnerChild {
    pid_t pid;
    std::string out_path, err_path;
};

RunnerChild start_runner(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
                         const std::vector<int> &cpus = {});

// Waits for a started runner to end and reads what it wrote.
RunnerRun wait_runner(const RunnerChild &child);

std::vector<std::string> lines_of(const std::string &text);

// The CSV's rows as fields, quoted fields read whole.
std::vector<std::vector<std::string>> csv_rows(const std::string &path);

// A CSV's rows after its header, each field by its column's name (a
// field of a name the header lacks reads as absent).
std::vector<std::map<std::string, std::string>> csv_records(const std::string &path);

// The value of a figure in a results folder for one repeat ("1", from
// results.csv) or its "median", "min" or "max" (from summary.csv), and
// its provenance; "" if absent.
std::string csv_value(const std::string &folder, const std::string &program, const std::string &section,
                      const std::string &label, const std::string &repeat, std::string *provenance = nullptr);

json read_json(const std::string &path);

// The whole table's row (summary.txt) of a figure of a program and its
// arguments ("link_hop 64"): its fields after the label, median, min,
// max, sd, CV, unit, repeats and what it is; empty where it has none.
std::vector<std::string> table_row(const std::string &folder, const std::string &program, const std::string &label);

// A new empty folder in the temporary folder.
std::string fresh_folder(const char *stem);

#endif
