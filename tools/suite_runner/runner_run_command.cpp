// suite_runner run: the suite, or the programs named with their
// arguments, run into a results folder.
#include <cstring>
#include <string>
#include <vector>

#include "runner_commands.h"
#include "runner_options.h"

namespace {

const char run_description[] =
    "Runs the suite, or the programs named with their arguments, and writes a results folder\n"
    "under --out: each program's output, results.csv and results.json with the machine and\n"
    "build it came from; then prints the summary table and the folder's name. On the board,\n"
    "--model sets the Cortex-A72 model's figures of the same windows beside the kernel's,\n"
    "marked modelled and never mixed with the counted ones; --model-l2 sets its L2 size.\n";

bool runner_is_suite_program(const std::vector<std::string> &suite, const std::string &name)
{
    for (const std::string &program : suite)
        if (program == name) return true;
    return false;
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
        if (!runner_is_suite_program(suite, words[0]))
            return runner_bad_usage(runner_run_usage, "not a program of the suite: " + words[0]);
        programs.push_back(words);
    }
    if (programs.empty())
        for (const std::string &name : suite) programs.push_back({name});

    if (!runner_run_rounds(session, programs)) return 1;
    return runner_end_session(session, runner_summarise(session.runs), nlohmann::ordered_json::object());
}
