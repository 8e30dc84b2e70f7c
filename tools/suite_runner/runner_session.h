// What the run and sweep commands share: the session their options set
// (runner_options.h), its start with its processor and pre-flight checks
// (runner_preflight.h), the jobs it runs one after the other with progress
// on standard error (runner_jobs.cpp), and the results folder it writes,
// with its metadata (runner_metadata.h).
#ifndef RUNNER_SESSION_H
#define RUNNER_SESSION_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner_guests.h"
#include "runner_preflight.h"
#include "runner_programs.h"
#include "runner_repeats.h"
#include "runner_sources.h"

struct Job {
    std::string program;
    std::vector<std::string> arguments;
    int repeat;
};

struct Session {
    RunPlace place;
    std::vector<std::string> board_cpus;  // --board-cpu: the board's processors, in the order to try
    bool cpu_given;                       // --cpu named the processor; else the runner chooses an idle one
    double cpu_busy;  // the part of a short sample before the run its processor was busy; -1 when not known
    int repeats;
    long long max_bytes;  // --max-bytes, for a sweep; -1 if not given
    int jobs;             // boards at once
    std::string parent;   // where the results folders go
    std::string folder;   // this run's
    std::string command_line;
    std::vector<RunRecord> runs;
    // Where the programs run: the first check's place, and on the board
    // another processor's for each program whose groups a check before
    // it finds refused.
    std::vector<Preflight> checks;
    bool watched;                    // the programs run with the watch preloaded
    std::string model_settings;      // the model's settings line, from the first record that gave one; ""
    bool failed;                     // a program did not complete, or its report could not be read
    std::string incomplete_because;  // why not every job ran to its end ("interrupted by SIGINT"); "" when all did
};

// The build whose programs run: the Arm build on the board, else the one
// --build names (the runner's own by default).
std::string runner_running_build(const Session &session);

// The suite's programs, in its order, from the build.
std::vector<std::string> runner_suite_programs(const Session &session);

// Makes the results folder, chooses the processor (one idle over a short
// sample, unless --cpu named one; a warning when it is busy) and runs the
// check. On the board it runs on the first processor of --board-cpu, and
// a program whose groups the check there finds refused runs on the next
// processor whose check does not (on the first when none), as one line on
// standard error says; false, having said why, if the folder cannot be
// made.
bool runner_start_session(Session &session, const std::vector<std::string> &programs);

// The stem of each job's files: PROGRAM[.ARGS].REPEAT, the arguments' blanks
// and slashes made underscores, and -2, -3... after the arguments of a job
// whose stem an earlier one already has, so that no two jobs share files.
std::vector<std::string> runner_job_stems(const std::vector<Job> &jobs);

// Runs every job, parsing each report as it comes, until the last or a
// signal tool_forward_signals passes on, which the session's
// incomplete_because then tells (runner_jobs.cpp).
void runner_run_jobs(Session &session, const std::vector<Job> &jobs);

// Writes summary.txt, results.csv, summary.csv and then results.json
// (with extra keys merged at the top level), the last file of a results
// folder, whose metadata says whether the run was complete; prints the summary table and then, one line
// each under "Programs that did not complete:", the runs that did not;
// false with error (a line for each file) if a file fails.
bool runner_finish_session(Session &session, const std::vector<FigureSummary> &summary,
                           const nlohmann::ordered_json &extra, std::string &error);

#endif
