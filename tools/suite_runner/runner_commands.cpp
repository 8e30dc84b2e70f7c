// What the runner's commands share.
#include "runner_commands.h"

#include <algorithm>

#include "runner_compare.h"
#include "runner_options.h"
#include "tool_process.h"

// Both usage strings hold exactly one %s, which every printf here fills with
// runner_session_options_usage; a second conversion or a bare % would make those calls read an
// argument nobody passes.
const char runner_run_usage[] = "usage: suite_runner run %s [PROGRAM [ARG...] [-- PROGRAM [ARG...]]...]\n";
const char runner_sweep_usage[] = "usage: suite_runner sweep %s [--max-bytes N] link_hop|stride_scan\n";

namespace {

const char session_exit_status[] =
    "Exit status: 0 when every program completed and its report and the watch's record were\n"
    "read, 1 when one did not, the watch library could not be loaded into one, or a file\n"
    "could not be written, 2 for bad usage, and 128 + N when signal N (SIGINT,\n"
    "SIGTERM, SIGHUP) interrupted it: it then passes the signal on to the programs running,\n"
    "waits for them and writes what was measured, the folder marked incomplete.\n";

}  // namespace

int runner_usage(FILE *to, const char *description)
{
    fprintf(to, runner_run_usage, runner_session_options_usage);
    fprintf(to, runner_sweep_usage, runner_session_options_usage);
    fputs(runner_compare_usage, to);
    // The stream alone decides the status: the three usage lines go out either way, but a stream
    // other than stdout ends here with 2.
    if (to != stdout) return 2;
    printf("\n%s", description);
    return 0;
}

int runner_bad_usage(const char *format, const std::string &message)
{
    fprintf(stderr, "suite_runner: %s\n", message.c_str());
    fprintf(stderr, format, runner_session_options_usage);
    return 2;
}

// -1 means carry on, because 0 already stands for an answered --help; a caller must compare with
// -1 rather than test for nonzero.
int runner_command_options(int argc, char *argv[], int &next, Session &session, const char *format,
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

bool runner_run_rounds(Session &session, const std::vector<std::vector<std::string>> &runs)
{
    tool_forward_signals();
    std::vector<std::string> names;
    // The first word is read unchecked, so each run must hold at least its program's name.
    for (const auto &words : runs) names.push_back(words[0]);
    if (!runner_start_session(session, names)) return false;
    // What the check found, before the jobs, which may take long.
    for (const std::string &line : runner_verdict_lines(session)) fprintf(stderr, "suite_runner: %s\n", line.c_str());
    // Two runs X and Y with 2 repeats are queued as X 1, Y 1, X 2, Y 2.
    std::vector<Job> jobs;
    for (int repeat = 1; repeat <= session.repeats; repeat++)
        for (const auto &words : runs)
            jobs.push_back({words[0], std::vector<std::string>(words.begin() + 1, words.end()), repeat});
    runner_run_jobs(session, jobs);
    // True says the jobs were handed over, not that they succeeded; runner_end_session reads
    // session.failed for that.
    return true;
}

int runner_end_session(Session &session, const std::vector<FigureSummary> &summary, const nlohmann::ordered_json &extra)
{
    std::string error;
    bool written = runner_finish_session(session, summary, extra, error);
    // Prefixes each line of a multi-line error. For "a\nb", at goes 0, 2, 4 and stops past size 3;
    // min turns a missing final newline into the end of the text.
    for (size_t at = 0; !written && at < error.size();) {
        size_t end = std::min(error.find('\n', at), error.size());
        fprintf(stderr, "suite_runner: %s\n", error.substr(at, end - at).c_str());
        at = end + 1;
    }
    printf("results: %s\n", session.folder.c_str());
    // A signal outranks a failed write or job: SIGINT, number 2, gives 130 even when every job had
    // ended before it took effect.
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
