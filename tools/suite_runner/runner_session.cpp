// The run and sweep commands' common ground: the session's start, with its
// processor and checks, and its end, with its files and summary.
#include "runner_session.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runner_guests.h"
#include "runner_metadata.h"
#include "runner_model.h"
#include "runner_processor.h"
#include "runner_results.h"
#include "runner_screen.h"
#include "tool_layout.h"
#include "tool_text.h"

namespace {

// The processors' sample before a run: long enough for a few of the
// kernel's ticks on each, short beside any program's run.
const int sample_milliseconds = 200;

// The processor the programs run on: the one --cpu named, or one idle
// over a short sample; said on standard error when it is busy.
void session_choose_processor(Session &session)
{
    std::vector<int> allowed = runner_allowed_processors();
    std::string before, after;
    runner_sample_processors(sample_milliseconds, before, after);
    ProcessorLoad load;
    if (session.cpu_given) {
        std::vector<ProcessorLoad> loads = runner_processor_loads(before, after, {session.place.cpu});
        load = loads.empty() ? ProcessorLoad{session.place.cpu, -1} : loads[0];
    } else
        load = runner_choose_processor(runner_processor_loads(before, after, allowed), allowed);
    session.place.cpu = load.cpu;
    session.cpu_busy = load.busy;
    if (load.busy > runner_busy_processor)
        fprintf(stderr,
                "suite_runner: warning: processor %d (%s) was %.0f%% busy over %d ms: the programs share it with "
                "other work, and their times and counts will show it\n",
                load.cpu,
                session.cpu_given ? "--cpu" : "the least busy of those this runner may use",
                load.busy * 100,
                sample_milliseconds);
}

// The programs and arguments listed more than once a repeat, with the
// times they are, for the summary's heading: their runs are pooled.
std::string session_listed_again(const std::vector<RunRecord> &runs)
{
    std::vector<std::pair<std::string, int>> listed;
    for (const RunRecord &run : runs) {
        if (run.repeat != 1) continue;
        std::string name = run.program + (run.arguments.empty() ? "" : " " + run.arguments);
        auto known = std::find_if(listed.begin(), listed.end(), [&](const auto &entry) { return entry.first == name; });
        if (known == listed.end())
            listed.push_back({name, 1});
        else
            known->second++;
    }
    std::string text;
    for (const auto &entry : listed)
        if (entry.second > 1)
            text += (text.empty() ? ", with " : " and ") + entry.first + " listed " + std::to_string(entry.second) +
                    " times";
    return text.empty() ? "" : text + " (its runs pooled)";
}

// A line for each program that runs on another board than the first, and
// why: "grid_generic runs on the Cortex-A15 board: the pre-flight check
// on the Cortex-A72 board finds its ... refused: ...".
std::vector<std::string> session_board_lines(const Session &session)
{
    std::vector<std::string> lines;
    for (const Preflight &check : session.checks)
        for (size_t k = 0; k < check.programs.size(); k++) {
            if (check.moved_because[k].empty()) continue;
            const BoardProcessor *processor = runner_find_board_processor(check.board_cpu);
            lines.push_back(check.programs[k] + " runs on the " + (processor ? processor->title : check.board_cpu) +
                            " board: " + check.moved_because[k]);
        }
    return lines;
}

}  // namespace

std::string runner_running_build(const Session &session)
{
    const RunPlace &place = session.place;
    if (place.where == WHERE_BOARD) return place.arm_build;
    return place.programs_dir.substr(0, place.programs_dir.rfind('/'));
}

std::vector<std::string> runner_suite_programs(const Session &session)
{
    std::vector<std::string> names;
    std::ifstream list(runner_running_build(session) + "/" + tool_program_list);
    std::string line;
    while (std::getline(list, line))
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

bool runner_start_session(Session &session, const std::vector<std::string> &programs)
{
    std::string error;
    session.folder = runner_make_results_folder(session.parent, error);
    if (session.folder.empty()) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        return false;
    }
    if (session.place.where != WHERE_BOARD) session_choose_processor(session);
    runner_run_checks(session, programs);
    for (const std::string &line : session_board_lines(session)) fprintf(stderr, "suite_runner: %s\n", line.c_str());
    session.watched = runner_has_watch(session.place);
    if (!session.watched)
        fprintf(stderr,
                "suite_runner: no %s where the programs run, so whether their groups shared the counters will not "
                "be known and their counts are no measurements\n",
                runner_watch_library);
    return true;
}

bool runner_finish_session(Session &session, const std::vector<FigureSummary> &summary,
                           const nlohmann::ordered_json &extra, std::string &error)
{
    nlohmann::ordered_json json = runner_results_json(runner_session_metadata(session), session.runs, summary);
    for (const auto &item : extra.items()) json[item.key()] = item.value();
    // Each file tried whatever became of the one before: the whole table,
    // the two CSVs and then the JSON.
    std::string table = session.folder + "/summary.txt", table_error, csv_error, summary_error, json_error;
    std::string pooled = session_listed_again(session.runs);
    bool tabled = tool_write_text_file(table, runner_summary_table(summary, session.repeats, pooled), table_error);
    bool csv = tool_write_text_file(session.folder + "/results.csv", runner_results_csv(session.runs), csv_error);
    csv = tool_write_text_file(session.folder + "/summary.csv", runner_summary_csv(summary), summary_error) && csv;
    bool replaced;
    std::string path = session.folder + "/results.json";
    bool whole = tool_write_text_file(path, tool_json_text(json, 2, replaced) + "\n", json_error);
    if (whole && replaced)
        fprintf(stderr, "suite_runner: bytes that are not UTF-8 replaced by U+FFFD in %s\n", path.c_str());
    error.clear();
    for (const std::string *failed : {&table_error, &csv_error, &summary_error, &json_error})
        if (!failed->empty()) error += (error.empty() ? "" : "\n") + *failed;
    // Where the programs ran, when not all on one board, then the summary.
    for (const std::string &line : session_board_lines(session)) printf("board: %s\n", line.c_str());
    printf("%s", runner_summary_screen(summary, session.repeats, pooled, table).c_str());
    bool heading = false;
    for (const RunRecord &run : session.runs) {
        if (run.incomplete.empty()) continue;
        if (!heading) printf("\nPrograms that did not complete:\n");
        heading = true;
        printf("  %s\n", run.incomplete.c_str());
    }
    return tabled && csv && whole;
}
