// Running one program of the suite where the runner was told to: here with
// this machine's counters, here with the stand-in preloaded, or on an
// emulated board. Its standard output, standard error and exit status go
// into files of the results folder.
#ifndef RUNNER_PROGRAMS_H
#define RUNNER_PROGRAMS_H

#include <string>
#include <vector>

#include "runner_guests.h"
#include "tool_process.h"

enum Where { WHERE_NATIVE, WHERE_STAND_IN, WHERE_BOARD };

struct RunPlace {
    Where where;
    std::string programs_dir;  // the build's programs, and its tools beside them
    std::string tools_dir;
    std::string stand_in_dir;  // the folder of libperf_stand_in.so
    std::string board_script;  // board.sh, in the runner's own suite folder
    std::string arm_build;     // the Arm build the board runs; "" when none is known
    std::string board_cpu;     // the board's processor, board.sh's --cpu
    int cpu;                   // the processor the programs are pinned to; -1: not pinned
    std::string beside;        // on the board, a program and its arguments to run beside each job; "" for none
    std::string under;         // on the board, a program and its arguments to run each job under; "" for none
    bool model;                // on the board, the Cortex-A72 model counts each window too (board.sh --model)
    std::string model_l2;      // the model's L2 size in bytes (board.sh --model-l2); "" for the board's default
    // The model's prefetcher, "on" or "off" (board.sh --model-prefetch); "" for its default.
    std::string model_prefetch;
    std::string model_plugin;  // the model's plugin QEMU loads (board.sh --model-plugin): the runner's own
                               // build's or installation's unless --model-plugin names another
    std::string events;        // the events the launcher counts a program whole with (--events); "" for its default
    std::vector<std::string> counted_whole;  // the programs the launcher counts whole (runner_counts_whole)
};

// The launcher that counts a program whole (whole_count), in the tools
// folder of the build whose programs run.
extern const char runner_launcher[];

// Whether a program counts its own windows with the libraries and prints
// their reports: one of the build's (a name without /), or a file that
// holds a recipe's report formats, which the recipe libraries link in.
bool runner_program_reports(const std::string &program);

// Whether the launcher counts a program whole: one named by a path that
// prints no reports of its own, as the run command finds them
// (counted_whole). One that does is never counted whole beside its
// windows, whose groups the launcher's would take counters from; nor is
// any program the runner runs for itself, such as the check.
bool runner_counts_whole(const RunPlace &place, const std::string &program);

// The watch, preloaded into every program the runner runs so that each
// counting window's enabled and running times are recorded (STEM.watch):
// its file name, in the tools folder of the build whose programs run.
extern const char runner_watch_library[];

// Whether the watch is there to preload where the programs run.
bool runner_has_watch(const RunPlace &place);

// What each place is called in the metadata and in words (on the board,
// the words of its processor).
const char *runner_where_name(Where where);
std::string runner_where_words(const RunPlace &place);

// The one name of the place a figure came from, processor and kernel,
// that every summary heading, CSV row, JSON figure, compare header and
// plot legend gives: "the Cortex-A72 board (Debian's
// linux-image-6.1.0-61-arm64 6.1.197-1)" with the kernel the board booted
// (or "kernel not known"), and off the board this machine's processor
// and kernel as uname -srm names them, "this machine's counters (Linux
// 6.12.48 x86_64)" or "the stand-in (Linux 6.12.48 x86_64)".
std::string runner_place_name(Where where, const std::string &board_cpu, const BoardKernel &kernel);

// A program started: its child, and what its end needs to be written down.
struct RunnerProgram {
    ToolChild child;
    Where where;
    std::string path;    // the file run: the program, or the shell that runs board.sh
    int cpu;             // the processor it is pinned to, or -1
    std::string name;    // the program's name
    std::string beside;  // the name of the program beside it on the board, or ""
    std::string base;    // FOLDER/STEM
};

// Starts program (a name of the build's programs, or a path with a /) with
// its arguments, its files to be FOLDER/STEM.stdout, .stderr and .status,
// and, watched, the watch's record FOLDER/STEM.watch (and with the model, its
// record FOLDER/STEM.model); on the board also the console's log and the
// name of the kernel it booted, FOLDER/STEM.console.log and .kernel.txt;
// false with error when no child could be made.
bool runner_start_program(const RunPlace &place, const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &folder, const std::string &stem, bool watched, RunnerProgram &started,
                          std::string &error);

// How a program's run was written down: its status, or why it did not
// run; and whether the runner could keep its files whole in the folder,
// which is the runner's own failure, not the program's.
struct RunnerEnd {
    int status;            // its exit status, 128 + N after signal N; -1 when it did not run
    std::string not_run;   // why it did not run; "" when it ran
    std::string not_kept;  // why the runner could not write its .status or move its files in; "" when it could
};

// Writes down a started program's end (the board's results moved into the
// folder).
RunnerEnd runner_finish_program(RunnerProgram &started, const ToolEnd &end);

// Starts the program, waits for it and finishes it.
RunnerEnd runner_run_program(const RunPlace &place, const std::string &program,
                             const std::vector<std::string> &arguments, const std::string &folder,
                             const std::string &stem, bool watched);

#endif
