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
#include <unistd.h>

#include "runner_results.h"

const char session_options_usage[] =
    "[--where native|stand-in|board] [--repeats N] [--cpu N] [--jobs N] [--out DIR] [--build DIR] [--arm-build DIR]";

// The largest --max-bytes: beyond what either sweep's program can walk.
static const long long max_bytes_limit = 1LL << 40;

namespace {

// The build tree the runner belongs to: its tools folder's parent.
std::string own_build()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string exe(path, static_cast<size_t>(length));
    std::string tools = exe.substr(0, exe.rfind('/'));
    return tools.substr(0, tools.rfind('/'));
}

// The last processor this process may run on: processor 0 takes most of
// the interrupts on many boards.
int default_processor()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; cpu--)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return -1;
}

bool read_count(const char *text, long low, long high, int &value)
{
    char *end = nullptr;
    long number = strtol(text, &end, 10);
    if (!*text || *end || number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
}

// The build whose programs run: the Arm build on the board.
std::string running_build(const Session &session)
{
    const RunPlace &place = session.place;
    if (place.where == WHERE_BOARD) return place.arm_build;
    return place.programs_dir.substr(0, place.programs_dir.rfind('/'));
}

// The check's path where the programs run.
std::string check_program(const Session &session)
{
    if (session.place.where == WHERE_BOARD) return session.place.arm_build + "/tools/counter_check";
    return session.place.tools_dir + "/counter_check";
}

// Runs the pre-flight check twice where the programs run: its text for a
// person and its JSON for the metadata.
void run_preflight(Session &session)
{
    std::string error;
    std::string check = check_program(session);
    RunPlace place = session.place;
    std::string base = session.folder + "/preflight";
    if (run_program(place, check, {}, session.folder, "preflight", error) < 0) {
        fprintf(stderr, "suite_runner: the pre-flight check did not run: %s\n", error.c_str());
        return;
    }
    rename((base + ".stdout").c_str(), (base + ".txt").c_str());
    if (run_program(place, check, {"--json"}, session.folder, "preflight_json", error) < 0) {
        fprintf(stderr, "suite_runner: the pre-flight check did not run: %s\n", error.c_str());
        return;
    }
    rename((base + "_json.stdout").c_str(), (base + ".json").c_str());
    for (const char *part : {"_json.stderr", "_json.status", "_json.console.log"}) unlink((base + part).c_str());
    session.preflight = nlohmann::ordered_json::parse(read_text_file(base + ".json"), nullptr, false);
    if (session.preflight.is_discarded()) session.preflight = nullptr;
}

// The summary on the screen: a line per figure, aligned.
void print_summary(const std::vector<FigureSummary> &summary, int repeats)
{
    std::vector<std::vector<std::string>> rows = {{"program", "section", "figure", "median", "min", "max", "unit"}};
    for (const FigureSummary &s : summary) {
        std::string program = s.program + (s.arguments.empty() ? "" : " " + s.arguments);
        if (s.counted)
            rows.push_back({program, s.section, s.label, s.median_text, s.min_text, s.max_text, s.unit});
        else
            rows.push_back({program, s.section, s.label, "not counted", "", "", s.unit});
    }
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); i++) widths[i] = std::max(widths[i], row[i].size());
    printf("Summary over %d repeat%s (not counted: the group's instructions read 0, so its counts are left out)\n",
           repeats,
           repeats == 1 ? "" : "s");
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); i++) {
            bool number = i >= 3 && i <= 5;
            std::string pad(widths[i] - row[i].size(), ' ');
            line += (i ? "  " : "") + (number ? pad + row[i] : row[i] + (i + 1 < row.size() ? pad : ""));
        }
        printf("%s\n", line.c_str());
    }
}

}  // namespace

bool read_session_options(int argc, char *argv[], int *next, Session &session, std::string &message)
{
    std::string build = own_build();
    session.place.where = WHERE_NATIVE;
    session.place.cpu = default_processor();
    session.place.board_script = SUITE_SOURCE_DIR "/scripts/board.sh";
    session.place.arm_build = SUITE_SOURCE_DIR "/build/arm";
    session.repeats = 1;
    session.max_bytes = -1;
    session.jobs = 1;
    session.parent = "results";
    session.failed = false;
    session.preflight = nullptr;
    for (int i = 0; i < argc; i++) session.command_line += (i ? " " : "") + std::string(argv[i]);
    int i = *next;
    for (; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--") {
            i++;
            break;
        }
        if (option.compare(0, 2, "--") != 0) break;
        if (i + 1 >= argc) {
            message = option + " needs a value";
            return false;
        }
        const char *value = argv[++i];
        if (option == "--where") {
            if (strcmp(value, "native") == 0)
                session.place.where = WHERE_NATIVE;
            else if (strcmp(value, "stand-in") == 0)
                session.place.where = WHERE_STAND_IN;
            else if (strcmp(value, "board") == 0)
                session.place.where = WHERE_BOARD;
            else {
                message = std::string("not a place to run: ") + value;
                return false;
            }
        } else if (option == "--repeats") {
            if (!read_count(value, 1, 1000, session.repeats)) {
                message = std::string("not a number of repeats from 1 to 1000: ") + value;
                return false;
            }
        } else if (option == "--cpu") {
            if (!read_count(value, 0, CPU_SETSIZE - 1, session.place.cpu)) {
                message = std::string("not a processor number: ") + value;
                return false;
            }
        } else if (option == "--jobs") {
            if (!read_count(value, 1, 64, session.jobs)) {
                message = std::string("not a number of boards at once from 1 to 64: ") + value;
                return false;
            }
        } else if (option == "--max-bytes") {
            char *end = nullptr;
            long long bytes = strtoll(value, &end, 10);
            if (!*value || *end || bytes < 1 || bytes > max_bytes_limit) {
                message = std::string("not a size in bytes from 1 to 2^40: ") + value;
                return false;
            }
            session.max_bytes = bytes;
        } else if (option == "--out")
            session.parent = value;
        else if (option == "--build")
            build = value;
        else if (option == "--arm-build")
            session.place.arm_build = value;
        else {
            message = "unknown option " + option;
            return false;
        }
    }
    *next = i;
    session.place.programs_dir = build + "/programs";
    session.place.tools_dir = build + "/tools";
    session.place.stand_in_dir = build + "/perf_stand_in";
    // Programs pinned to one processor must run one at a time; boards are
    // machines of their own.
    if (session.jobs > 1 && session.place.where != WHERE_BOARD) {
        message = "--jobs runs boards side by side: it needs --where board";
        return false;
    }
    // The board has one processor, and its programs run alone on it.
    if (session.place.where == WHERE_BOARD) session.place.cpu = -1;
    return true;
}

std::vector<std::string> suite_programs(const Session &session)
{
    std::vector<std::string> names;
    std::ifstream list(running_build(session) + "/suite_programs.txt");
    std::string line;
    while (std::getline(list, line))
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

bool start_session(Session &session)
{
    std::string error;
    session.folder = make_results_folder(session.parent, error);
    if (session.folder.empty()) {
        fprintf(stderr, "suite_runner: %s\n", error.c_str());
        return false;
    }
    fprintf(stderr, "suite_runner: the pre-flight check, on %s\n", where_words(session.place.where));
    run_preflight(session);
    return true;
}

nlohmann::ordered_json session_metadata(const Session &session)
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
    meta["where"] = where_name(session.place.where);
    meta["where_text"] = where_words(session.place.where);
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
    meta["repeats"] = session.repeats;
    meta["command"] = session.command_line;
    std::string build = running_build(session);
    meta["commit"] = trimmed(read_text_file(build + "/programs/build_commit.txt"));
    nlohmann::ordered_json built =
        nlohmann::ordered_json::parse(read_text_file(build + "/programs/build_info.json"), nullptr, false);
    meta["build"] = built.is_discarded() ? nlohmann::ordered_json() : built;
    nlohmann::ordered_json verdicts = nlohmann::ordered_json::array();
    if (session.preflight.is_object())
        for (const auto &program : session.preflight["programs"]) verdicts.push_back(program["verdict"]);
    meta["preflight_verdicts"] = verdicts;
    meta["preflight"] = session.preflight;
    return meta;
}

bool finish_session(Session &session, const std::vector<FigureSummary> &summary, const nlohmann::ordered_json &extra,
                    std::string &error)
{
    nlohmann::ordered_json json = results_json(session_metadata(session), session.runs, summary);
    for (const auto &item : extra.items()) json[item.key()] = item.value();
    if (!write_text_file(session.folder + "/results.csv", results_csv(session.runs, summary), error)) return false;
    if (!write_text_file(session.folder + "/results.json", json.dump(2) + "\n", error)) return false;
    print_summary(summary, session.repeats);
    return true;
}
