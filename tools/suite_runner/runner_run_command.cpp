// suite_runner run: the suite, or the programs named with their
// arguments, run into a results folder.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runner_commands.h"
#include "runner_options.h"
#include "runner_programs.h"

namespace {

const char run_description[] =
    "Runs the suite, or the programs named with their arguments, and writes a results folder\n"
    "under --out: each program's output, results.csv and results.json with the machine and\n"
    "build it came from; then prints the summary table and the folder's name. On the board,\n"
    "--model sets the Cortex-A72 model's figures of the same windows beside the kernel's,\n"
    "marked modelled and never mixed with the counted ones; --model-l2 sets its L2 size and\n"
    "--model-prefetch its prefetcher on or off.\n"
    "A PROGRAM given by a path (with a /) runs too: one that counts its own windows with the\n"
    "libraries is read as the suite's are; any other is counted whole by the launcher\n"
    "whole_count around its process, from its exec to its exit, with the events --events LIST\n"
    "chooses (the check's syntax: TYPE:CONFIG and the PMU's names; instructions and cycles by\n"
    "default).\n";

bool runner_is_suite_program(const std::vector<std::string> &suite, const std::string &name)
{
    for (const std::string &program : suite)
        if (program == name) return true;
    return false;
}

// Why a program cannot run, or "": a name must be one of the suite's; a
// path must be a file this user may run; counted whole on the board, it
// runs under the launcher, so no other program can be put under it.
std::string runner_program_refused(const Session &session, const std::vector<std::string> &suite,
                                   const std::string &program)
{
    if (program.find('/') == std::string::npos)
        return runner_is_suite_program(suite, program)
                   ? ""
                   : "not a program of the suite: " + program + " (a program of your own is given by a path, as ./" +
                         program + ")";
    struct stat info;
    if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0)
        return "not a program that can be run: " + program;
    if (runner_counts_whole(session.place, program) && session.place.where == WHERE_BOARD &&
        !session.place.under.empty())
        return program + " is counted whole, under the launcher whole_count: --under cannot put another program "
                         "under it";
    return "";
}

// Says once for each program given by a path what it is counted as where
// an option does not reach it: --events reaches no program that counts its
// own windows.
void runner_tell_not_reached(const Session &session, const std::vector<std::vector<std::string>> &programs)
{
    for (const std::vector<std::string> &words : programs)
        if (!session.place.events.empty() && words[0].find('/') != std::string::npos &&
            !runner_counts_whole(session.place, words[0]))
            fprintf(stderr,
                    "suite_runner: %s counts its own windows with the libraries: --events is not for it (a "
                    "whole count beside its windows would take counters from their groups)\n",
                    words[0].c_str());
}

}  // namespace

int runner_run_command(int argc, char *argv[])
{
    Session session;
    int next = 2;
    int status = runner_command_options(argc, argv, next, session, runner_run_usage, run_description);
    if (status >= 0) return status;
    if (session.max_bytes >= 0) return runner_bad_usage(runner_run_usage, "--max-bytes is for a sweep");
    std::vector<std::string> suite = runner_suite_programs(session);
    if (suite.empty())
        return runner_bad_usage(runner_run_usage, "no programs found in the build (no suite_programs.txt)");

    // The programs and their arguments, as board.sh takes them.
    std::vector<std::vector<std::string>> programs;
    for (int i = next; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) continue;
        std::vector<std::string> words = {argv[i]};
        while (i + 1 < argc && strcmp(argv[i + 1], "--") != 0) words.push_back(argv[++i]);
        if (words[0].find('/') != std::string::npos && !runner_program_reports(words[0]))
            session.place.counted_whole.push_back(words[0]);
        std::string why = runner_program_refused(session, suite, words[0]);
        if (!why.empty()) return runner_bad_usage(runner_run_usage, why);
        programs.push_back(words);
    }
    if (programs.empty())
        for (const std::string &name : suite) programs.push_back({name});

    runner_tell_not_reached(session, programs);
    if (!runner_run_rounds(session, programs)) return 1;
    return runner_end_session(session, runner_summarise(session.runs), nlohmann::ordered_json::object());
}
