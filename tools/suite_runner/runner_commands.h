// What the runner's commands share: their usage lines, the session's
// options read with --help and bad usage answered, and a session ended
// with its exit status.
#ifndef RUNNER_COMMANDS_H
#define RUNNER_COMMANDS_H

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner_repeats.h"
#include "runner_session.h"

// The usage lines of run and sweep, a printf format for the session's
// options' usage.
extern const char runner_run_usage[];
extern const char runner_sweep_usage[];

// The usage of every command; on standard output, for --help, what the
// runner does under it (description). The exit status: 0 on standard
// output, 2 for bad usage elsewhere.
int runner_usage(FILE *to, const char *description);

// Says what was wrong and the command's usage (format) on standard error;
// the exit status of bad usage, 2.
int runner_bad_usage(const char *format, const std::string &message);

// Reads the session's options of a command; -1 when they were read, else
// the exit status: 0 after the command's usage and description asked for
// with --help, 2 for bad usage.
int runner_command_options(int argc, char *argv[], int &next, Session &session, const char *format,
                           const char *description);

// Starts the session for the runs listed (a program and its arguments
// each) and runs them, interruptions passed on to them: the whole list
// once for each repeat, so that a drift of the machine spreads over every
// program alike. False if the session could not start.
bool runner_run_rounds(Session &session, const std::vector<std::vector<std::string>> &runs);

// Ends a session: its files and summary, and the folder named last; the
// exit status, 128 + the signal when one interrupted the runner.
int runner_end_session(Session &session, const std::vector<FigureSummary> &summary,
                       const nlohmann::ordered_json &extra);

// The commands, each given argv whole (argv[1] the command's name); the
// exit status.
int runner_run_command(int argc, char *argv[]);
int runner_sweep_command(int argc, char *argv[]);

#endif
