// Running one program of the suite where the runner was told to: here with
// this machine's counters, here with the stand-in preloaded, or on an
// emulated board. Its standard output, standard error and exit status go
// into files of the results folder.
#ifndef RUNNER_PROGRAMS_H
#define RUNNER_PROGRAMS_H

#include <string>
#include <vector>

enum Where { WHERE_NATIVE, WHERE_STAND_IN, WHERE_BOARD };

struct RunPlace {
    Where where;
    std::string programs_dir;  // the build's programs, and its tools beside them
    std::string tools_dir;
    std::string stand_in_dir;  // the folder of libperf_stand_in.so
    std::string board_script;  // scripts/board.sh
    std::string arm_build;     // the Arm build the board runs
    int cpu;                   // the processor the programs are pinned to; -1: not pinned
};

// What each place is called in the metadata and in words.
const char *where_name(Where where);
const char *where_words(Where where);

// Runs program (a name of the build's programs, or a path with a /) with
// its arguments: FOLDER/STEM.stdout, .stderr and .status receive what it
// wrote and its status. Returns the status (128 + N after signal N), or -1
// with error set when it could not be run at all.
int run_program(const RunPlace &place, const std::string &program, const std::vector<std::string> &arguments,
                const std::string &folder, const std::string &stem, std::string &error);

#endif
