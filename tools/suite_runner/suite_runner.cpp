// suite_runner: the suite's programs run as data people keep. What it and
// its commands do, and their exit status, are the texts below that --help
// prints under the usage.
#include <cstdio>
#include <cstring>

#include "runner_commands.h"
#include "runner_compare.h"

namespace {

const char runner_description[] =
    "Runs the suite's programs and keeps what they printed as data. \"run\" runs the suite or\n"
    "named programs, \"sweep\" runs link_hop or stride_scan over sizes, and \"compare\" sets\n"
    "two results folders side by side. A run writes a results folder: each program's output,\n"
    "results.csv and results.json with the machine and build it came from. Each command's\n"
    "--help says more.\n";

}  // namespace

int main(int argc, char *argv[])
{
    // The commands, each with its own options and usage.
    static const struct {
        const char *name;
        int (*command)(int argc, char *argv[]);
    } commands[] = {
        {"run", runner_run_command},
        {"sweep", runner_sweep_command},
        {"compare", [](int count, char *words[]) { return runner_compare_main(count - 1, words + 1); }},
    };
    if (argc < 2) return runner_usage(stderr, runner_description);
    if (strcmp(argv[1], "--help") == 0) return runner_usage(stdout, runner_description);
    for (const auto &command : commands)
        if (strcmp(argv[1], command.name) == 0) return command.command(argc, argv);
    return runner_usage(stderr, runner_description);
}
