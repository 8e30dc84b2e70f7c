// The run and sweep commands' common ground.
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

#include "runner_results.h"
#include "tool_layout.h"
#include "tool_text.h"

const char runner_session_options_usage[] =
    "[--where native|stand-in|board] [--repeats N] [--cpu N] [--jobs N] [--beside 'PROGRAM ARG...'] "
    "[--under 'PROGRAM ARG...'] [--out DIR] [--build DIR] [--arm-build DIR]";

// The largest --max-bytes: beyond what either sweep's program can walk.
static const long long max_bytes_limit = 1LL << 40;

namespace {

// The suite folder the runner belongs to, a build tree or the installed
// suite: its tools folder's parent.
std::string session_own_folder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string exe(path, static_cast<size_t>(length));
    std::string tools = exe.substr(0, exe.rfind('/'));
    return tools.substr(0, tools.rfind('/'));
}

// The Arm build the board runs by default. A runner built for Arm has Arm
// programs beside it; a build tree (CMake's cache marks it) has the Arm
// build as its sibling, build/arm beside build/host; an installed runner
// for another machine knows none.
std::string session_default_arm_build(const std::string &own)
{
#if defined(__arm__)
    return own;
#else
    struct stat info;
    if (stat((own + "/CMakeCache.txt").c_str(), &info) != 0) return "";
    return own.substr(0, own.rfind('/')) + "/arm";
#endif
}

// The last processor this process may run on: processor 0 takes most of
// the interrupts on many boards.
int session_default_processor()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; cpu--)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return -1;
}

// A whole number from low to high, or false with message: what it should
// be, and the text given.
bool session_read_number(const char *text, long long low, long long high, long long &value, const char *what,
                         std::string &message)
{
    char *end = nullptr;
    errno = 0;
    long long number = strtoll(text, &end, 10);
    if (!*text || *end || errno != 0 || number < low || number > high) {
        message = std::string(what) + text;
        return false;
    }
    value = number;
    return true;
}

bool session_read_count(const char *text, long low, long high, int &value, const char *what, std::string &message)
{
    long long number;
    if (!session_read_number(text, low, high, number, what, message)) return false;
    value = static_cast<int>(number);
    return true;
}

// A program and its arguments in one word, as the board's --beside and
// --under take them: split at blanks, so it must start with a program.
bool session_read_words(const char *value, std::string &words, std::string &why)
{
    if (!*value || *value == ' ') {
        why = std::string("names no program: '") + value + "'";
        return false;
    }
    words = value;
    return true;
}

// The build whose programs run: the Arm build on the board.
std::string session_running_build(const Session &session)
{
    const RunPlace &place = session.place;
    if (place.where == WHERE_BOARD) return place.arm_build;
    return place.programs_dir.substr(0, place.programs_dir.rfind('/'));
}

// The check's path where the programs run.
std::string session_check_program(const Session &session)
{
    if (session.place.where == WHERE_BOARD) return session.place.arm_build + "/" + tool_tools_folder + "/counter_check";
    return session.place.tools_dir + "/counter_check";
}

// Why a run of the check failed, or "" when it finished: it ends with 0
// when every program's groups count and 1 when any will not, so any other
// status (128 + N after signal N among them) is a check that did not
// finish. Its standard error, joined into the line, says why.
std::string session_check_failure(const std::string &command, int status, const std::string &stderr_path)
{
    if (status == 0 || status == 1) return "";
    std::string said;
    for (char c : tool_trimmed(tool_read_text_file(stderr_path)))
        said += c == '\n' ? std::string("; ") : std::string(1, c);
    return command + " ended with exit status " + std::to_string(status) + (said.empty() ? "" : ": " + said);
}

// Runs the pre-flight check twice where the programs run: its text for a
// person and its JSON for the metadata. A check that did not run or did not
// finish, or whose JSON cannot be read, is said and kept as the session's
// preflight_error; the programs run all the same.
void session_run_preflight(Session &session)
{
    std::string error;
    std::string check = session_check_program(session);
    RunPlace place = session.place;
    std::string base = session.folder + "/preflight";
    std::vector<std::string> failures;
    auto failed = [&](const std::string &why) {
        fprintf(stderr, "suite_runner: the pre-flight check failed: %s\n", why.c_str());
        failures.push_back(why);
    };
    int status = runner_run_program(place, check, {}, session.folder, "preflight", false, error);
    if (status < 0) {
        fprintf(stderr, "suite_runner: the pre-flight check did not run: %s\n", error.c_str());
        session.preflight_error = "counter_check did not run: " + error;
        return;
    }
    rename((base + ".stdout").c_str(), (base + ".txt").c_str());
    std::string why = session_check_failure("counter_check", status, base + ".stderr");
    if (!why.empty()) failed(why);
    status = runner_run_program(place, check, {"--json"}, session.folder, "preflight_json", false, error);
    if (status < 0) {
        fprintf(stderr, "suite_runner: the pre-flight check did not run: %s\n", error.c_str());
        session.preflight_error = "counter_check --json did not run: " + error;
        return;
    }
    rename((base + "_json.stdout").c_str(), (base + ".json").c_str());
    why = session_check_failure("counter_check --json", status, base + "_json.stderr");
    // What the check said on standard error is kept; the rest is preflight's own.
    if (tool_read_text_file(base + "_json.stderr").empty()) unlink((base + "_json.stderr").c_str());
    for (const char *part :
         {"_json.status", "_json.console.log", "_json.beside.stdout", "_json.beside.stderr", "_json.beside.status"})
        unlink((base + part).c_str());
    std::string text = tool_read_text_file(base + ".json");
    session.preflight = nlohmann::ordered_json::parse(text, nullptr, false);
    if (session.preflight.is_discarded()) {
        session.preflight = nullptr;
        if (why.empty())
            why = text.empty()
                      ? "counter_check --json wrote no JSON: preflight.json is empty"
                      : "counter_check --json wrote JSON that cannot be read: preflight.json is not valid JSON";
    }
    if (!why.empty()) failed(why);
    for (const std::string &failure : failures)
        session.preflight_error += (session.preflight_error.empty() ? "" : "; ") + failure;
}

// A summary's provenance on the screen: its words, a shared figure's
// lowest share, and for a figure that is no measurement the number of its
// note under the table, which gives the reason.
std::string session_provenance_cell(const FigureSummary &s, std::vector<std::string> &notes)
{
    // The program's own lines are whole by nature: what it printed.
    if (s.kind == FIGURE_SETTING || s.kind == FIGURE_RESULT) return "as printed";
    if (s.kind == FIGURE_TIME) return "its clock";
    std::string cell = runner_provenance_words(s.provenance);
    if (s.provenance == PROVENANCE_SHARED) cell += " (" + runner_share_text(s.share) + " at least)";
    if (runner_is_measurement(s.provenance) || s.reason.empty()) return cell;
    std::string note = std::string(runner_provenance_words(s.provenance)) + ": " + s.reason;
    size_t n = std::find(notes.begin(), notes.end(), note) - notes.begin();
    if (n == notes.size()) notes.push_back(note);
    return cell + " [" + std::to_string(n + 1) + "]";
}

// The summary on the screen: a line per figure, aligned, and the notes
// that say why some are no measurement.
void session_print_summary(const std::vector<FigureSummary> &summary, int repeats)
{
    std::vector<std::vector<std::string>> rows = {
        {"program", "section", "figure", "median", "min", "max", "unit", "repeats", "what it is"}};
    std::vector<std::string> notes;
    for (const FigureSummary &s : summary) {
        std::string program = s.program + (s.arguments.empty() ? "" : " " + s.arguments);
        std::string used = std::to_string(s.repeats) + (s.repeats == s.runs ? "" : " of " + std::to_string(s.runs));
        rows.push_back({program,
                        s.section,
                        s.label,
                        s.median_text,
                        s.min_text,
                        s.max_text,
                        s.unit,
                        used,
                        session_provenance_cell(s, notes)});
    }
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); i++) widths[i] = std::max(widths[i], row[i].size());
    printf("Summary over %d repeat%s: median, min and max of the measurements alone (counted whole or while shared); "
           "repeats: those they rest on\n",
           repeats,
           repeats == 1 ? "" : "s");
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); i++) {
            bool number = (i >= 3 && i <= 5) || i == 7;
            std::string pad(widths[i] - row[i].size(), ' ');
            line += (i ? "  " : "") + (number ? pad + row[i] : row[i] + (i + 1 < row.size() ? pad : ""));
        }
        printf("%s\n", line.c_str());
    }
    for (size_t n = 0; n < notes.size(); n++) printf("[%zu] %s\n", n + 1, notes[n].c_str());
}

}  // namespace

ToolOptionsOutcome runner_read_session_options(int argc, char *argv[], int &next, Session &session,
                                               std::string &message)
{
    std::string own = session_own_folder();
    std::string build = own;
    session.place.where = WHERE_NATIVE;
    session.place.cpu = session_default_processor();
    session.place.board_script = own + "/" + tool_board_folder + "/" + tool_board_script;
    session.place.arm_build = session_default_arm_build(own);
    session.repeats = 1;
    session.max_bytes = -1;
    session.jobs = 1;
    session.parent = "results";
    session.failed = false;
    session.preflight = nullptr;
    session.watched = false;
    for (int i = 0; i < argc; i++) session.command_line += (i ? " " : "") + std::string(argv[i]);

    static const char *const places[] = {"native", "stand-in", "board"};
    const std::vector<ToolOption> options = {
        {"--where",
         true,
         [&](const char *value, std::string &why) {
             for (int where = WHERE_NATIVE; where <= WHERE_BOARD; where++)
                 if (strcmp(value, places[where]) == 0) {
                     session.place.where = static_cast<Where>(where);
                     return true;
                 }
             why = std::string("not a place to run: ") + value;
             return false;
         }},
        {"--repeats",
         true,
         [&](const char *value, std::string &why) {
             return session_read_count(
                 value, 1, 1000, session.repeats, "not a number of repeats from 1 to 1000: ", why);
         }},
        {"--cpu",
         true,
         [&](const char *value, std::string &why) {
             return session_read_count(value, 0, CPU_SETSIZE - 1, session.place.cpu, "not a processor number: ", why);
         }},
        {"--jobs",
         true,
         [&](const char *value, std::string &why) {
             return session_read_count(
                 value, 1, 64, session.jobs, "not a number of boards at once from 1 to 64: ", why);
         }},
        {"--max-bytes",
         true,
         [&](const char *value, std::string &why) {
             return session_read_number(
                 value, 1, max_bytes_limit, session.max_bytes, "not a size in bytes from 1 to 2^40: ", why);
         }},
        {"--beside",
         true,
         [&](const char *value, std::string &why) { return session_read_words(value, session.place.beside, why); }},
        {"--under",
         true,
         [&](const char *value, std::string &why) { return session_read_words(value, session.place.under, why); }},
        {"--out", true, [&](const char *value, std::string &) { return session.parent = value, true; }},
        {"--build", true, [&](const char *value, std::string &) { return build = value, true; }},
        {"--arm-build", true, [&](const char *value, std::string &) { return session.place.arm_build = value, true; }},
    };
    std::vector<std::string> operands;
    ToolOptionsOutcome outcome = tool_read_options(argc, argv, next, options, false, operands, message);
    if (outcome != TOOL_OPTIONS_READ) return outcome;

    session.place.programs_dir = build + "/" + tool_programs_folder;
    session.place.tools_dir = build + "/" + tool_tools_folder;
    session.place.stand_in_dir = build + "/" + tool_stand_in_folder;
    // Programs pinned to one processor must run one at a time; boards are
    // machines of their own.
    if (session.jobs > 1 && session.place.where != WHERE_BOARD) {
        message = "--jobs runs boards side by side: it needs --where board";
        return TOOL_OPTIONS_BAD;
    }
    if ((!session.place.beside.empty() || !session.place.under.empty()) && session.place.where != WHERE_BOARD) {
        message = "--beside and --under run a program beside or under each job on its board: they need --where board";
        return TOOL_OPTIONS_BAD;
    }
    if (session.place.where == WHERE_BOARD && session.place.arm_build.empty()) {
        message = "--where board needs --arm-build DIR, the Arm build whose programs the board runs: an installed "
                  "runner has none beside it";
        return TOOL_OPTIONS_BAD;
    }
    // The board has one processor, and its programs run alone on it.
    if (session.place.where == WHERE_BOARD) session.place.cpu = -1;
    return TOOL_OPTIONS_READ;
}

std::vector<std::string> runner_suite_programs(const Session &session)
{
    std::vector<std::string> names;
    std::ifstream list(session_running_build(session) + "/" + tool_program_list);
    std::string line;
    while (std::getline(list, line))
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

bool runner_start_session(Session &session)
{
    std::string error;
    session.folder = runner_make_results_folder(session.parent, error);
    if (session.folder.empty()) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        return false;
    }
    fprintf(stderr, "suite_runner: the pre-flight check, on %s\n", runner_where_words(session.place.where));
    session_run_preflight(session);
    session.missing = runner_missing_events(session.preflight, session.place.where == WHERE_BOARD);
    session.watched = runner_has_watch(session.place);
    if (!session.watched)
        fprintf(stderr,
                "suite_runner: no %s where the programs run, so whether their groups shared the counters will not "
                "be known and their counts are no measurements\n",
                runner_watch_library);
    return true;
}

nlohmann::ordered_json runner_session_metadata(const Session &session)
{
    nlohmann::ordered_json meta;
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    meta["date"] = date;
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    meta["host"] = host;
    meta["where"] = runner_where_name(session.place.where);
    meta["where_text"] = runner_where_words(session.place.where);
    // The machine the programs ran on, as the check saw it there.
    const nlohmann::ordered_json &machine =
        session.preflight.is_object() ? session.preflight["machine"] : nlohmann::ordered_json();
    for (const char *key : {"kernel",
                            "architecture",
                            "processor",
                            "pmu_devices",
                            "perf_event_paranoid",
                            "paranoid_allows",
                            "virtualisation"})
        meta[key] = machine.is_object() && machine.contains(key) ? machine[key] : nlohmann::ordered_json();
    if (session.place.cpu >= 0)
        meta["cpu"] = session.place.cpu;
    else
        meta["cpu"] = "the board's one processor";
    meta["beside"] =
        session.place.beside.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(session.place.beside);
    meta["under"] =
        session.place.under.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(session.place.under);
    meta["repeats"] = session.repeats;
    meta["command"] = session.command_line;
    std::string build = session_running_build(session);
    meta["commit"] = tool_trimmed(tool_read_text_file(build + "/" + tool_programs_folder + "/build_commit.txt"));
    nlohmann::ordered_json built = nlohmann::ordered_json::parse(
        tool_read_text_file(build + "/" + tool_programs_folder + "/build_info.json"), nullptr, false);
    meta["build"] = built.is_discarded() ? nlohmann::ordered_json() : built;
    nlohmann::ordered_json verdicts = nlohmann::ordered_json::array();
    if (session.preflight.is_object())
        for (const auto &program : session.preflight["programs"]) verdicts.push_back(program["verdict"]);
    meta["preflight_verdicts"] = verdicts;
    meta["preflight"] = session.preflight;
    meta["preflight_error"] =
        session.preflight_error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(session.preflight_error);
    return meta;
}

bool runner_finish_session(Session &session, const std::vector<FigureSummary> &summary,
                           const nlohmann::ordered_json &extra, std::string &error)
{
    nlohmann::ordered_json json = runner_results_json(runner_session_metadata(session), session.runs, summary);
    for (const auto &item : extra.items()) json[item.key()] = item.value();
    if (!tool_write_text_file(session.folder + "/results.csv", runner_results_csv(session.runs, summary), error))
        return false;
    bool replaced;
    std::string path = session.folder + "/results.json";
    if (!tool_write_text_file(path, tool_json_text(json, 2, replaced) + "\n", error)) return false;
    if (replaced) fprintf(stderr, "suite_runner: bytes that are not UTF-8 replaced by U+FFFD in %s\n", path.c_str());
    session_print_summary(summary, session.repeats);
    bool heading = false;
    for (const RunRecord &run : session.runs) {
        if (run.incomplete.empty()) continue;
        if (!heading) printf("\nPrograms that did not complete:\n");
        heading = true;
        printf("  %s\n", run.incomplete.c_str());
    }
    return true;
}
