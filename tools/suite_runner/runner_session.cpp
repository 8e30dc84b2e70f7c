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

#include "runner_guests.h"
#include "runner_model.h"
#include "runner_processor.h"
#include "runner_results.h"
#include "runner_screen.h"
#include "tool_layout.h"
#include "tool_text.h"

const char runner_session_options_usage[] =
    "[--where native|stand-in|board] [--repeats N] [--cpu N] [--jobs N] [--beside 'PROGRAM ARG...'] "
    "[--under 'PROGRAM ARG...'] [--board-cpu PROCESSOR[,PROCESSOR...]] [--model] [--model-l2 BYTES] [--out DIR] "
    "[--build DIR] [--arm-build DIR]";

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

// The processors' sample before a run: long enough for a few of the
// kernel's ticks on each, short beside any program's run.
const int sample_milliseconds = 200;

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

// A folder an option names, which must not be empty: an empty name would
// put a results folder at the file system's root, or look for the build
// there.
bool session_read_folder(const char *option, const char *value, std::string &folder, std::string &why)
{
    if (!*value) {
        why = std::string(option) + " names no folder";
        return false;
    }
    folder = value;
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

// Runs the pre-flight check twice where the check's programs run (on the
// board, on its processor): its text for a person and its JSON for the
// metadata, kept as FILES.txt and FILES.json. A check that did not run or
// did not finish, or whose JSON cannot be read, is said and kept as its
// error; the programs run all the same.
void session_run_preflight(const Session &session, Preflight &preflight)
{
    std::string check = session_check_program(session);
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
        std::string why = session_check_failure(run.command, end.status, session.folder + "/" + run.stem + ".stderr");
        if (!why.empty()) failed(why);
        json_failure = why;
    }
    // What the check said on standard error is kept; the rest is preflight's own.
    if (tool_read_text_file(base + "_json.stderr").empty()) unlink((base + "_json.stderr").c_str());
    for (const char *part : {"_json.status",
                             "_json.console.log",
                             "_json.kernel.txt",
                             "_json.beside.stdout",
                             "_json.beside.stderr",
                             "_json.beside.status"})
        unlink((base + part).c_str());
    std::string text = tool_read_text_file(session.folder + "/" + json_file);
    preflight.json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (preflight.json.is_discarded()) {
        preflight.json = nullptr;
        if (json_failure.empty())
            failed(text.empty()
                       ? "counter_check --json wrote no JSON: " + json_file + " is empty"
                       : "counter_check --json wrote JSON that cannot be read: " + json_file + " is not valid JSON");
    }
    for (const std::string &failure : failures) preflight.error += (preflight.error.empty() ? "" : "; ") + failure;
}

// The kernel the board of a check booted, as its first run's board named
// it (FILES.kernel.txt), told on standard error once for each processor.
void session_board_kernel(const Session &session, Preflight &preflight)
{
    std::string text = tool_read_text_file(session.folder + "/" + preflight.files + ".kernel.txt");
    std::string why;
    runner_read_board_kernel(text, preflight.kernel, why);
    fprintf(
        stderr, "suite_runner: %s\n", runner_board_kernel_words(preflight.board_cpu, preflight.kernel, why).c_str());
}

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

// The machine's facts of a check's JSON, each key null where it is not
// known.
void session_machine_facts(const nlohmann::ordered_json &preflight, nlohmann::ordered_json &into)
{
    nlohmann::ordered_json machine =
        preflight.is_object() && preflight.contains("machine") ? preflight["machine"] : nlohmann::ordered_json();
    for (const char *key : {"kernel",
                            "architecture",
                            "processor",
                            "pmu_devices",
                            "perf_event_paranoid",
                            "paranoid_allows",
                            "virtualisation",
                            "transparent_hugepage",
                            "thp_use_zero_page"})
        into[key] = machine.is_object() && machine.contains(key) ? machine[key] : nlohmann::ordered_json();
}

// The kernel a check's board booted: its package, version and file's
// SHA-256, each null where it is not known (off the board, or a board
// that did not name it).
void session_kernel_facts(const Preflight &preflight, nlohmann::ordered_json &into)
{
    const struct {
        const char *key;
        const std::string *value;
    } facts[] = {{"kernel_package", &preflight.kernel.package},
                 {"kernel_version", &preflight.kernel.version},
                 {"kernel_sha256", &preflight.kernel.sha256}};
    for (const auto &fact : facts)
        into[fact.key] = fact.value->empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(*fact.value);
}

}  // namespace

ToolOptionsOutcome runner_read_session_options(int argc, char *argv[], int &next, Session &session,
                                               std::string &message)
{
    std::string own = session_own_folder();
    std::string build = own;
    session.place.where = WHERE_NATIVE;
    session.place.cpu = -1;
    session.cpu_given = false;
    session.cpu_busy = -1;
    session.place.board_script = own + "/" + tool_board_folder + "/" + tool_board_script;
    session.place.arm_build = session_default_arm_build(own);
    session.repeats = 1;
    session.max_bytes = -1;
    session.jobs = 1;
    session.parent = "results";
    session.failed = false;
    session.board_cpus = {runner_default_board_processor};
    bool board_cpu_given = false;
    session.watched = false;
    session.place.model = false;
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
             session.cpu_given = true;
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
        {"--board-cpu",
         true,
         [&](const char *value, std::string &why) {
             board_cpu_given = true;
             return runner_read_board_processors(value, session.board_cpus, why);
         }},
        {"--model",
         false,
         [&](const char *, std::string &) {
             session.place.model = true;
             return true;
         }},
        {"--model-l2",
         true,
         [&](const char *value, std::string &why) {
             // The model's L2 has 16 ways of 64-byte lines: whole sets of
             // them, as board.sh takes it, below 4 GiB.
             long long bytes;
             const char *what = "not a size in bytes of whole sets of sixteen 64-byte lines (a multiple of 1024, "
                                "below 4 GiB): ";
             if (!session_read_number(value, 1024, 0xffffffffLL, bytes, what, why)) return false;
             if (bytes % 1024 != 0) {
                 why = what + std::string(value);
                 return false;
             }
             session.place.model_l2 = std::to_string(bytes);
             return true;
         }},
        {"--out",
         true,
         [&](const char *value, std::string &why) { return session_read_folder("--out", value, session.parent, why); }},
        {"--build",
         true,
         [&](const char *value, std::string &why) { return session_read_folder("--build", value, build, why); }},
        {"--arm-build",
         true,
         [&](const char *value, std::string &why) {
             return session_read_folder("--arm-build", value, session.place.arm_build, why);
         }},
    };
    std::vector<std::string> operands;
    bool dashes;
    ToolOptionsOutcome outcome = tool_read_options(argc, argv, next, options, false, operands, message, &dashes);
    if (outcome != TOOL_OPTIONS_READ) return outcome;
    // Among the programs' words, the runner's options are surely misplaced;
    // any other word that begins with - is a program's own argument.
    const char *misplaced = dashes ? nullptr : tool_option_among(argc, argv, next, options);
    if (misplaced && strcmp(misplaced, "--help") == 0) return TOOL_OPTIONS_HELP;
    if (misplaced) {
        message = std::string(misplaced) +
                  " comes after the programs: the runner's options go before them (a program's own argument of "
                  "that name goes after a -- that ends the runner's options, before the programs)";
        return TOOL_OPTIONS_BAD;
    }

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
    if (board_cpu_given && session.place.where != WHERE_BOARD) {
        message = "--board-cpu names the board's processors: it needs --where board";
        return TOOL_OPTIONS_BAD;
    }
    // The model runs inside the board's emulator: nowhere else.
    if ((session.place.model || !session.place.model_l2.empty()) && session.place.where != WHERE_BOARD) {
        message = std::string(session.place.model ? "--model" : "--model-l2") +
                  " counts each window with the Cortex-A72 model inside the emulated board: it needs --where board";
        return TOOL_OPTIONS_BAD;
    }
    if (!session.place.model_l2.empty() && !session.place.model) {
        message = "--model-l2 sets the model's L2 size: it needs --model";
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

const Preflight &runner_program_check(const Session &session, const std::string &program)
{
    for (const Preflight &check : session.checks)
        if (std::find(check.programs.begin(), check.programs.end(), program) != check.programs.end()) return check;
    return session.checks.front();
}

bool runner_start_session(Session &session, const std::vector<std::string> &programs)
{
    std::string error;
    session.folder = runner_make_results_folder(session.parent, error);
    if (session.folder.empty()) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        return false;
    }
    bool board = session.place.where == WHERE_BOARD;
    if (!board) session_choose_processor(session);
    // The programs, each named once, in their order.
    std::vector<std::string> left;
    for (const std::string &program : programs)
        if (std::find(left.begin(), left.end(), program) == left.end()) left.push_back(program);
    std::vector<std::string> processors = board ? session.board_cpus : std::vector<std::string>{""};
    // Why each program left is not on the boards before: the first
    // refusal, in the check's words.
    std::vector<std::string> refused_before(left.size());
    session.checks.clear();
    // Each processor's check, while a program is left whose groups every
    // check so far refused.
    for (size_t n = 0; n < processors.size() && (n == 0 || !left.empty()); n++) {
        Preflight check;
        check.board_cpu = processors[n];
        check.files = n == 0 ? "preflight" : "preflight." + processors[n];
        session.place.board_cpu = processors[n];
        fprintf(stderr, "suite_runner: the pre-flight check, on %s\n", runner_where_words(session.place).c_str());
        session_run_preflight(session, check);
        if (board) session_board_kernel(session, check);
        check.missing = runner_missing_events(check.json, board);
        std::vector<std::string> still, still_because;
        for (size_t k = 0; k < left.size(); k++) {
            std::string refused = runner_refused_because(check.json, left[k]);
            if (refused.empty()) {
                check.programs.push_back(left[k]);
                check.moved_because.push_back(refused_before[k]);
                continue;
            }
            still.push_back(left[k]);
            const BoardProcessor *processor = runner_find_board_processor(processors[n]);
            still_because.push_back(!refused_before[k].empty() || !processor
                                        ? refused_before[k]
                                        : "the pre-flight check on the " + std::string(processor->title) +
                                              " board finds its " + refused);
        }
        left = still;
        refused_before = still_because;
        session.checks.push_back(check);
    }
    // A program refused everywhere runs where it was meant to, whose
    // refusal it then tells.
    for (const std::string &program : left) {
        session.checks.front().programs.push_back(program);
        session.checks.front().moved_because.push_back("");
    }
    session.place.board_cpu = session.checks.front().board_cpu;
    for (const std::string &line : session_board_lines(session)) fprintf(stderr, "suite_runner: %s\n", line.c_str());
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
    meta["where_text"] = runner_where_words(session.place);
    // The machine the programs ran on, as the check saw it there (on the
    // board, the first processor's).
    const Preflight &first = session.checks.front();
    session_machine_facts(first.json, meta);
    session_kernel_facts(first, meta);
    // On the board, each processor's board and the programs it ran.
    if (session.place.where == WHERE_BOARD) {
        meta["boards"] = nlohmann::ordered_json::array();
        for (const Preflight &check : session.checks) {
            RunPlace place = session.place;
            place.board_cpu = check.board_cpu;
            nlohmann::ordered_json board = {{"board_cpu", check.board_cpu},
                                            {"where_text", runner_where_words(place)},
                                            {"programs", check.programs}};
            nlohmann::ordered_json moved = nlohmann::ordered_json::object();
            for (size_t k = 0; k < check.programs.size(); k++)
                if (!check.moved_because[k].empty()) moved[check.programs[k]] = check.moved_because[k];
            board["moved_because"] = moved;
            session_machine_facts(check.json, board);
            session_kernel_facts(check, board);
            board["preflight_file"] = check.files + ".json";
            board["preflight_error"] =
                check.error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(check.error);
            meta["boards"].push_back(board);
        }
    }
    if (session.place.cpu >= 0)
        meta["cpu"] = session.place.cpu;
    else
        meta["cpu"] = "the board's one processor";
    meta["cpu_busy"] = session.cpu_busy >= 0 ? nlohmann::ordered_json(session.cpu_busy) : nlohmann::ordered_json();
    meta["beside"] =
        session.place.beside.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(session.place.beside);
    meta["under"] =
        session.place.under.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(session.place.under);
    // Whether the model counted beside the kernel, and the geometry it
    // modelled, as the first record that gave one says it.
    if (session.place.model) {
        nlohmann::ordered_json settings = nlohmann::ordered_json::object();
        ModelRecord record;
        std::string ignored;
        if (runner_read_model(session.model_settings, record, ignored))
            for (const auto &pair : record.settings) settings[pair.first] = strtoull(pair.second.c_str(), nullptr, 10);
        meta["model"] = {{"ran", true},
                         {"settings_line",
                          session.model_settings.empty() ? nlohmann::ordered_json()
                                                         : nlohmann::ordered_json(session.model_settings)},
                         {"settings", settings},
                         {"l2_bytes_asked",
                          session.place.model_l2.empty()
                              ? nlohmann::ordered_json()
                              : nlohmann::ordered_json(strtoull(session.place.model_l2.c_str(), nullptr, 10))}};
    } else
        meta["model"] = {{"ran", false}};
    meta["repeats"] = session.repeats;
    meta["command"] = session.command_line;
    std::string build = session_running_build(session);
    meta["commit"] = tool_trimmed(tool_read_text_file(build + "/" + tool_programs_folder + "/build_commit.txt"));
    nlohmann::ordered_json built = nlohmann::ordered_json::parse(
        tool_read_text_file(build + "/" + tool_programs_folder + "/build_info.json"), nullptr, false);
    meta["build"] = built.is_discarded() ? nlohmann::ordered_json() : built;
    nlohmann::ordered_json verdicts = nlohmann::ordered_json::array();
    if (first.json.is_object())
        for (const auto &program : first.json["programs"]) verdicts.push_back(program["verdict"]);
    meta["preflight_verdicts"] = verdicts;
    meta["preflight"] = first.json;
    meta["preflight_error"] = first.error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(first.error);
    meta["complete"] = session.incomplete_because.empty();
    meta["incomplete_because"] = session.incomplete_because.empty()
                                     ? nlohmann::ordered_json()
                                     : nlohmann::ordered_json(session.incomplete_because);
    return meta;
}

bool runner_finish_session(Session &session, const std::vector<FigureSummary> &summary,
                           const nlohmann::ordered_json &extra, std::string &error)
{
    nlohmann::ordered_json json = runner_results_json(runner_session_metadata(session), session.runs, summary);
    for (const auto &item : extra.items()) json[item.key()] = item.value();
    // Each file tried whatever became of the one before: the whole table,
    // the CSV and then the JSON.
    std::string table = session.folder + "/summary.txt", table_error, csv_error, json_error;
    std::string pooled = session_listed_again(session.runs);
    bool tabled = tool_write_text_file(table, runner_summary_table(summary, session.repeats, pooled), table_error);
    bool csv =
        tool_write_text_file(session.folder + "/results.csv", runner_results_csv(session.runs, summary), csv_error);
    bool replaced;
    std::string path = session.folder + "/results.json";
    bool whole = tool_write_text_file(path, tool_json_text(json, 2, replaced) + "\n", json_error);
    if (whole && replaced)
        fprintf(stderr, "suite_runner: bytes that are not UTF-8 replaced by U+FFFD in %s\n", path.c_str());
    error.clear();
    for (const std::string *failed : {&table_error, &csv_error, &json_error})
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
