// The pre-flight checks of a session and the board each program runs on.
#include "runner_preflight.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "runner_session.h"
#include "tool_files.h"
#include "tool_layout.h"

namespace {

// The check's path where the programs run.
std::string preflight_check_program(const Session &session)
{
    if (session.place.where == WHERE_BOARD) return session.place.arm_build + "/" + tool_tools_folder + "/counter_check";
    return session.place.tools_dir + "/counter_check";
}

// Why a run of the check failed, or "" when it finished: it ends with 0
// when every program's groups count and 1 when any will not, so any other
// status (128 + N after signal N among them) is a check that did not
// finish. Its standard error, joined into the line, says why.
std::string preflight_check_failure(const std::string &command, int status, const std::string &stderr_path)
{
    if (status == 0 || status == 1) return "";
    std::string said;
    for (char c : tool_trimmed(tool_read_text_file(stderr_path)))
        said += c == '\n' ? std::string("; ") : std::string(1, c);
    return command + " ended with exit status " + std::to_string(status) + (said.empty() ? "" : ": " + said);
}

// The files of the check's JSON run beside FILES.json: what the check said
// on standard error is kept; the rest is the runner's own.
void preflight_tidy(const std::string &base)
{
    if (tool_read_text_file(base + "_json.stderr").empty()) unlink((base + "_json.stderr").c_str());
    for (const char *part : {"_json.status",
                             "_json.console.log",
                             "_json.kernel.txt",
                             "_json.beside.stdout",
                             "_json.beside.stderr",
                             "_json.beside.status"})
        unlink((base + part).c_str());
}

// The check's JSON read from the folder's json_file, null when it cannot
// be; why it cannot, or "" when it was read.
std::string preflight_read_json(const std::string &folder, const std::string &json_file, Preflight &preflight)
{
    std::string text = tool_read_text_file(folder + "/" + json_file);
    preflight.json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!preflight.json.is_discarded()) return "";
    preflight.json = nullptr;
    return text.empty() ? "counter_check --json wrote no JSON: " + json_file + " is empty"
                        : "counter_check --json wrote JSON that cannot be read: " + json_file + " is not valid JSON";
}

// Runs the pre-flight check twice where the check's programs run (on the
// board, on its processor): its text for a person and its JSON for the
// metadata, kept as FILES.txt and FILES.json. A check that did not run or
// did not finish, or whose JSON cannot be read, is said and kept as its
// error; the programs run all the same.
void preflight_run_check(const Session &session, Preflight &preflight)
{
    std::string check = preflight_check_program(session);
    RunPlace place = session.place;
    place.board_cpu = preflight.board_cpu;
    std::string base = session.folder + "/" + preflight.files;
    std::string text_file = preflight.files + ".txt", json_file = preflight.files + ".json";
    std::vector<std::string> failures;
    auto failed = [&](const std::string &why) {
        fprintf(stderr, "suite_runner: the pre-flight check failed: %s\n", why.c_str());
        failures.push_back(why);
    };
    // Its runs under their own stems, then renamed to what a person looks
    // for; a failure to keep them is the runner's own, and said as such.
    struct {
        std::vector<std::string> arguments;
        const char *command;
        std::string stem, kept_as;
    } runs[] = {{{}, "counter_check", preflight.files, text_file},
                {{"--json"}, "counter_check --json", preflight.files + "_json", json_file}};
    std::string json_failure;
    for (const auto &run : runs) {
        RunnerEnd end = runner_run_program(place, check, run.arguments, session.folder, run.stem, false);
        if (end.status < 0) {
            fprintf(stderr, "suite_runner: the pre-flight check did not run: %s\n", end.not_run.c_str());
            preflight.error = std::string(run.command) + " did not run: " + end.not_run;
            return;
        }
        std::string from = session.folder + "/" + run.stem + ".stdout", to = session.folder + "/" + run.kept_as;
        if (!end.not_kept.empty() || rename(from.c_str(), to.c_str()) != 0) {
            std::string why = end.not_kept.empty() ? "cannot rename " + from + ": " + strerror(errno) : end.not_kept;
            fprintf(stderr, "suite_runner: cannot keep the pre-flight check's output: %s\n", why.c_str());
            preflight.error = "the runner could not keep the pre-flight check's output: " + why;
            return;
        }
        std::string why = preflight_check_failure(run.command, end.status, session.folder + "/" + run.stem + ".stderr");
        if (!why.empty()) failed(why);
        json_failure = why;
    }
    preflight_tidy(base);
    std::string why = preflight_read_json(session.folder, json_file, preflight);
    if (json_failure.empty() && !why.empty()) failed(why);
    for (const std::string &failure : failures) preflight.error += (preflight.error.empty() ? "" : "; ") + failure;
}

// The kernel the board of a check booted, as its first run's board named
// it (FILES.kernel.txt), told on standard error once for each processor.
void preflight_board_kernel(const Session &session, Preflight &preflight)
{
    std::string text = tool_read_text_file(session.folder + "/" + preflight.files + ".kernel.txt");
    std::string why;
    runner_read_board_kernel(text, preflight.kernel, why);
    fprintf(
        stderr, "suite_runner: %s\n", runner_board_kernel_words(preflight.board_cpu, preflight.kernel, why).c_str());
}

// The programs left to place, each with why it is not on the boards
// before: the first refusal, in the check's words.
struct Unplaced {
    std::vector<std::string> programs, refused_before;
};

// Places on the check's processor the programs whose groups it does not
// find refused; the rest stay unplaced, with the first refusal's words.
void preflight_place_programs(Preflight &check, Unplaced &left)
{
    Unplaced still;
    const BoardProcessor *processor = runner_find_board_processor(check.board_cpu);
    for (size_t k = 0; k < left.programs.size(); k++) {
        std::string refused = runner_refused_because(check.json, left.programs[k]);
        if (refused.empty()) {
            check.programs.push_back(left.programs[k]);
            check.moved_because.push_back(left.refused_before[k]);
            continue;
        }
        still.programs.push_back(left.programs[k]);
        still.refused_before.push_back(!left.refused_before[k].empty() || !processor
                                           ? left.refused_before[k]
                                           : "the pre-flight check on the " + std::string(processor->title) +
                                                 " board finds its " + refused);
    }
    left = still;
}

// The check on one processor (the n-th of the list; "" off the board).
Preflight preflight_check_on(Session &session, size_t n, const std::string &processor)
{
    bool board = session.place.where == WHERE_BOARD;
    Preflight check;
    check.board_cpu = processor;
    check.files = n == 0 ? "preflight" : "preflight." + processor;
    session.place.board_cpu = processor;
    fprintf(stderr, "suite_runner: the pre-flight check, on %s\n", runner_where_words(session.place).c_str());
    preflight_run_check(session, check);
    if (board) preflight_board_kernel(session, check);
    check.missing = runner_missing_events(check.json, board);
    return check;
}

// The check's verdict on a program, "" where its JSON has none.
std::string preflight_verdict(const nlohmann::ordered_json &json, const std::string &program, bool &ready)
{
    ready = false;
    if (!json.is_object() || !json["programs"].is_array()) return "";
    for (const auto &entry : json["programs"])
        if (entry.is_object() && entry.value("name", "") == program && entry["verdict"].is_string()) {
            ready = entry.value("ready", false);
            return entry["verdict"].get<std::string>();
        }
    return "";
}

// Whether every problem of a verdict is events that read 0, none a
// refusal, a share or a wrong count: the check's "GROUP will read 0 for
// EVENTS: not implemented here; and for EVENTS: the PMU may not implement
// them here", each of its parts joined by "; ".
bool preflight_only_zeros(const std::string &verdict)
{
    auto ends_with = [](const std::string &text, const std::string &end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    size_t start = verdict.find(": ");
    if (start == std::string::npos) return false;
    for (start += 2; start < verdict.size();) {
        size_t end = verdict.find("; ", start);
        if (end == std::string::npos) end = verdict.size();
        std::string part = verdict.substr(start, end - start);
        bool zeros = part.find(" will read 0 for ") != std::string::npos || part.compare(0, 8, "and for ") == 0;
        if (!zeros ||
            !(ends_with(part, ": not implemented here") || ends_with(part, ": the PMU may not implement them here")))
            return false;
        start = end + 2;
    }
    return true;
}

}  // namespace

std::vector<std::string> runner_verdict_lines(const Session &session)
{
    std::vector<std::string> lines;
    bool zeros = false;
    for (const Preflight &check : session.checks) {
        std::vector<std::string> verdicts;
        for (const std::string &program : check.programs) {
            bool ready;
            std::string verdict = preflight_verdict(check.json, program, ready);
            if (verdict.empty()) continue;
            verdicts.push_back("  " + verdict);
            zeros = zeros || (!ready && preflight_only_zeros(verdict));
        }
        if (verdicts.empty()) continue;
        const BoardProcessor *processor = runner_find_board_processor(check.board_cpu);
        std::string where = processor ? std::string(" on the ") + processor->title + " board" : "";
        lines.push_back("the pre-flight check's verdicts" + where + " (" + check.files + ".txt):");
        lines.insert(lines.end(), verdicts.begin(), verdicts.end());
    }
    if (zeros && session.place.where == WHERE_BOARD)
        lines.push_back(std::string("these events that read 0 are expected on the emulated board: QEMU counts "
                                    "instructions and cycles (one cycle per instruction) but no cache, TLB or "
                                    "branch-prediction event, a limit of the board and not of the programs; their "
                                    "figures are marked not implemented") +
                        (session.place.model ? ", the model's figures of the same windows beside them"
                                             : ", and --model gives a model's figures of the same windows"));
    return lines;
}

void runner_run_checks(Session &session, const std::vector<std::string> &programs)
{
    Unplaced left;
    for (const std::string &program : programs)
        if (std::find(left.programs.begin(), left.programs.end(), program) == left.programs.end())
            left.programs.push_back(program);
    left.refused_before.resize(left.programs.size());
    bool board = session.place.where == WHERE_BOARD;
    std::vector<std::string> processors = board ? session.board_cpus : std::vector<std::string>{""};
    session.checks.clear();
    // Each processor's check, while a program is left whose groups every
    // check so far refused.
    for (size_t n = 0; n < processors.size() && (n == 0 || !left.programs.empty()); n++) {
        session.checks.push_back(preflight_check_on(session, n, processors[n]));
        preflight_place_programs(session.checks.back(), left);
    }
    // A program refused everywhere runs where it was meant to, whose
    // refusal it then tells.
    for (const std::string &program : left.programs) {
        session.checks.front().programs.push_back(program);
        session.checks.front().moved_because.push_back("");
    }
    session.place.board_cpu = session.checks.front().board_cpu;
}

const Preflight &runner_program_check(const Session &session, const std::string &program)
{
    for (const Preflight &check : session.checks)
        if (std::find(check.programs.begin(), check.programs.end(), program) != check.programs.end()) return check;
    return session.checks.front();
}
