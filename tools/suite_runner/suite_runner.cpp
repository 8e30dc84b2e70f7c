// suite_runner: the suite's programs run as data people keep. What it and
// its commands do, and their exit status, are the texts below that --help
// prints under the usage.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runner_compare.h"
#include "runner_results.h"
#include "runner_session.h"
#include "runner_sweep_plot.h"
#include "runner_sweep_points.h"

namespace {

const char run_usage[] = "usage: suite_runner run %s [PROGRAM [ARG...] [-- PROGRAM [ARG...]]...]\n";
const char sweep_usage[] = "usage: suite_runner sweep %s [--max-bytes N] link_hop|stride_scan\n";

const char runner_description[] =
    "Runs the suite's programs and keeps what they printed as data. \"run\" runs the suite or\n"
    "named programs, \"sweep\" runs link_hop or stride_scan over sizes, and \"compare\" sets\n"
    "two results folders side by side. A run writes a results folder: each program's output,\n"
    "results.csv and results.json with the machine and build it came from. Each command's\n"
    "--help says more.\n";
const char run_description[] =
    "Runs the suite, or the programs named with their arguments, and writes a results folder\n"
    "under --out: each program's output, results.csv and results.json with the machine and\n"
    "build it came from; then prints the summary table and the folder's name. On the board,\n"
    "--model sets the Cortex-A72 model's figures of the same windows beside the kernel's,\n"
    "marked modelled and never mixed with the counted ones; --model-l2 sets its L2 size.\n";
const char sweep_description[] =
    "Runs link_hop or stride_scan over sizes, up to --max-bytes, and writes a results folder\n"
    "with the sweep's points and plots; on the board with --model, the model's refills per\n"
    "load and miss ratios beside them.\n";
const char session_exit_status[] =
    "Exit status: 0 when every program completed and its report was read, 1 when one did not\n"
    "or a file could not be written, 2 for bad usage, and 128 + N when signal N (SIGINT,\n"
    "SIGTERM, SIGHUP) interrupted it: it then passes the signal on to the programs running,\n"
    "waits for them and writes what was measured, the folder marked incomplete.\n";

// The default upper size of a sweep: 16 MiB, well past a Cortex-A72's 1 MiB L2.
const long long default_max_bytes = 16LL << 20;

// The usage of every command, with the exit status of bad usage; for
// --help, on standard output, what the runner does under it.
int runner_usage(FILE *to)
{
    fprintf(to, run_usage, runner_session_options_usage);
    fprintf(to, sweep_usage, runner_session_options_usage);
    fputs(runner_compare_usage, to);
    if (to != stdout) return 2;
    printf("\n%s", runner_description);
    return 0;
}

int runner_bad_usage(const char *format, const std::string &message)
{
    fprintf(stderr, "suite_runner: %s\n", message.c_str());
    fprintf(stderr, format, runner_session_options_usage);
    return 2;
}

// Reads the session's options of a command; -1 when they were read, else
// the exit status: 0 after the command's usage and description asked for
// with --help, 2 for bad usage.
int runner_session_options(int argc, char *argv[], int &next, Session &session, const char *format,
                           const char *description)
{
    std::string message;
    ToolOptionsOutcome outcome = runner_read_session_options(argc, argv, next, session, message);
    if (outcome == TOOL_OPTIONS_HELP) {
        printf(format, runner_session_options_usage);
        printf("\n%s%s", description, session_exit_status);
        return 0;
    }
    if (outcome == TOOL_OPTIONS_BAD) return runner_bad_usage(format, message);
    return -1;
}

bool runner_is_suite_program(const std::vector<std::string> &suite, const std::string &name)
{
    for (const std::string &program : suite)
        if (program == name) return true;
    return false;
}

// Ends a session: its files and summary, and the folder named last; the
// exit status, 128 + the signal when one interrupted the runner.
int runner_end_session(Session &session, const std::vector<FigureSummary> &summary, const nlohmann::ordered_json &extra)
{
    std::string error;
    bool written = runner_finish_session(session, summary, extra, error);
    for (size_t at = 0; !written && at < error.size();) {
        size_t end = std::min(error.find('\n', at), error.size());
        fprintf(stderr, "suite_runner: %s\n", error.substr(at, end - at).c_str());
        at = end + 1;
    }
    printf("results: %s\n", session.folder.c_str());
    if (int signal = tool_signal_received()) {
        fprintf(stderr,
                "suite_runner: interrupted by %s: %s\n",
                tool_signal_name(signal).c_str(),
                session.incomplete_because.empty()
                    ? ("every job had ended, and " + session.folder + " is complete").c_str()
                    : ("what was measured so far is in " + session.folder + ", marked incomplete").c_str());
        return 128 + signal;
    }
    return written && !session.failed ? 0 : 1;
}

int runner_run_command(int argc, char *argv[])
{
    Session session;
    int next = 2;
    int status = runner_session_options(argc, argv, next, session, run_usage, run_description);
    if (status >= 0) return status;
    if (session.max_bytes >= 0) return runner_bad_usage(run_usage, "--max-bytes is for a sweep");
    std::vector<std::string> suite = runner_suite_programs(session);
    if (suite.empty()) return runner_bad_usage(run_usage, "no programs found in the build (no suite_programs.txt)");

    // The programs and their arguments, as board.sh takes them.
    std::vector<std::vector<std::string>> programs;
    for (int i = next; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) continue;
        std::vector<std::string> words = {argv[i]};
        while (i + 1 < argc && strcmp(argv[i + 1], "--") != 0) words.push_back(argv[++i]);
        if (!runner_is_suite_program(suite, words[0]))
            return runner_bad_usage(run_usage, "not a program of the suite: " + words[0]);
        programs.push_back(words);
    }
    if (programs.empty())
        for (const std::string &name : suite) programs.push_back({name});

    tool_forward_signals();
    std::vector<std::string> names;
    for (const auto &words : programs) names.push_back(words[0]);
    if (!runner_start_session(session, names)) return 1;
    // Repeats go round the whole list, so that a drift of the machine
    // spreads over every program alike.
    std::vector<Job> jobs;
    for (int repeat = 1; repeat <= session.repeats; repeat++)
        for (const auto &words : programs)
            jobs.push_back({words[0], std::vector<std::string>(words.begin() + 1, words.end()), repeat});
    runner_run_jobs(session, jobs);
    return runner_end_session(session, runner_summarise(session.runs), nlohmann::ordered_json::object());
}

// The machine a sweep ran on, for its plot's title: the processor as the
// check saw it, and where.
std::string runner_sweep_machine(const Session &session)
{
    std::string processor = "an unknown processor";
    const nlohmann::ordered_json &check = session.checks.front().json;
    if (check.is_object() && check["machine"].is_object() && check["machine"]["processor"].is_string())
        processor = check["machine"]["processor"].get<std::string>();
    const char *where[] = {"its counters", "the stand-in, real clock times", "the emulated board"};
    return processor + " (" + where[session.place.where] + ")";
}

int runner_sweep_command(int argc, char *argv[])
{
    Session session;
    int next = 2;
    int usage_status = runner_session_options(argc, argv, next, session, sweep_usage, sweep_description);
    if (usage_status >= 0) return usage_status;
    if (next != argc - 1) return runner_bad_usage(sweep_usage, "a sweep names one program");
    const SweepProgram *program = runner_find_sweep_program(argv[next]);
    if (!program) return runner_bad_usage(sweep_usage, std::string("not a program a sweep runs: ") + argv[next]);
    long long max_bytes = session.max_bytes >= 0 ? session.max_bytes : default_max_bytes;
    std::vector<long long> arguments = runner_sweep_arguments(*program, max_bytes);
    if (arguments.empty()) return runner_bad_usage(sweep_usage, "--max-bytes leaves no point to run");

    tool_forward_signals();
    if (!runner_start_session(session, {program->name})) return 1;
    std::vector<Job> jobs;
    for (int repeat = 1; repeat <= session.repeats; repeat++)
        for (long long argument : arguments) jobs.push_back({program->name, {std::to_string(argument)}, repeat});
    runner_run_jobs(session, jobs);

    // The sweep's own files first, so that results.json comes last.
    std::vector<FigureSummary> summary = runner_summarise(session.runs);
    std::vector<SweepPoint> points = runner_sweep_points(*program, arguments, summary);
    nlohmann::ordered_json extra = {{"sweep", runner_sweep_json(*program, points)}};
    int status = 0;
    std::string error;
    std::string files = session.folder + "/sweep.csv";
    if (!tool_write_text_file(files, runner_sweep_csv(*program, points), error)) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        status = 1;
    }
    // On the emulated board the clock is the emulator's: its sweep is drawn
    // as the cycles per load it counts. An interrupted sweep is not drawn.
    std::string title = std::string(program->name) + " on " + runner_sweep_machine(session);
    std::vector<std::string> drawn, notes;
    if (tool_signal_received())
        notes.push_back("sweep: no pictures: the sweep was interrupted");
    else if (!runner_draw_sweep({program->name, points},
                                session.place.where == WHERE_BOARD,
                                title,
                                session.folder,
                                drawn,
                                notes,
                                error)) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        status = 1;
    }
    int ended = runner_end_session(session, summary, extra);
    for (const std::string &note : notes) printf("%s\n", note.c_str());
    for (const std::string &png : drawn) files += ", " + png;
    printf("sweep: %s\n", files.c_str());
    return ended != 0 ? ended : status;
}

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
    if (argc < 2) return runner_usage(stderr);
    if (strcmp(argv[1], "--help") == 0) return runner_usage(stdout);
    for (const auto &command : commands)
        if (strcmp(argv[1], command.name) == 0) return command.command(argc, argv);
    return runner_usage(stderr);
}
