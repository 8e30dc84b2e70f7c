// The pre-flight checks of a session: the check run where the programs
// run, and on the board on each processor of --board-cpu in turn while a
// program is left whose groups every check so far finds refused; and the
// check each program runs under.
#ifndef RUNNER_PREFLIGHT_H
#define RUNNER_PREFLIGHT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner_guests.h"
#include "runner_sources.h"

struct Session;

// The pre-flight check where a part of the programs runs: here, or on a
// board with one of the processors of --board-cpu.
struct Preflight {
    std::string board_cpu;                   // the board's processor; "" off the board
    std::string files;                       // its files' stem in the folder: "preflight", "preflight.cortex-a15"
    nlohmann::ordered_json json;             // the check's JSON, or null
    std::string error;                       // how the check failed; "" when it ran and said what it found
    MissingEvents missing;                   // the events known to count nothing there
    std::vector<std::string> programs;       // the programs that run there
    std::vector<std::string> moved_because;  // for each program, why it is not on the board before; "" for none
    BoardKernel kernel;                      // on the board, the kernel its check's board booted; unknown elsewhere
};

// Runs the checks for the programs (each once, in their order) and sets
// the session's checks: a program whose groups the check on a processor
// finds refused runs on the next processor whose check does not (on the
// first when none), as one line on standard error says; each check that
// fails is said, and the programs run all the same.
void runner_run_checks(Session &session, const std::vector<std::string> &programs);

// The checks' verdicts on the programs that run where each ran, for
// standard error before the jobs start: a heading for each check, then
// each program's verdict as the check words it. On the board, where QEMU
// counts no cache, TLB or branch-prediction event, a last line says once
// that the verdicts of events that read 0 are expected there and why.
std::vector<std::string> runner_verdict_lines(const Session &session);

// The check of the place where a program runs.
const Preflight &runner_program_check(const Session &session, const std::string &program);

#endif
