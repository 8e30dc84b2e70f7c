// The options of the run and sweep commands, read by their table.
#include "runner_options.h"

#include "tool_files.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runner_model.h"
#include "tool_files.h"
#include "tool_layout.h"
#include "tool_process.h"

const char runner_session_options_usage[] =
    "[--where native|stand-in|board] [--repeats N] [--cpu N] [--jobs N] [--beside 'PROGRAM ARG...'] "
    "[--under 'PROGRAM ARG...'] [--board-cpu PROCESSOR[,PROCESSOR...]] [--model] [--model-l2 BYTES] "
    "[--model-prefetch on|off] [--model-plugin FILE] [--events LIST] [--out DIR] [--build DIR] [--arm-build DIR]";

// The largest --max-bytes: beyond what either sweep's program can walk.
static const long long max_bytes_limit = 1LL << 40;

namespace {

// The suite folder the runner belongs to, a build tree or the installed
// suite: its tools folder's parent.
std::string options_own_folder()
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
std::string options_default_arm_build(const std::string &own)
{
#if defined(__arm__)
    return own;
#else
    struct stat info;
    if (stat((own + "/CMakeCache.txt").c_str(), &info) != 0) return "";
    return own.substr(0, own.rfind('/')) + "/arm";
#endif
}

// A whole number from low to high, or false with message: what it should
// be, and the text given.
bool options_read_number(const char *text, long long low, long long high, long long &value, const char *what,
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

bool options_read_count(const char *text, long low, long high, int &value, const char *what, std::string &message)
{
    long long number;
    if (!options_read_number(text, low, high, number, what, message)) return false;
    value = static_cast<int>(number);
    return true;
}

// A program and its arguments in one word, as the board's --beside and
// --under take them: split at blanks, so it must start with a program.
bool options_read_words(const char *value, std::string &words, std::string &why)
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
bool options_read_folder(const char *option, const char *value, std::string &folder, std::string &why)
{
    if (!*value) {
        why = std::string(option) + " names no folder";
        return false;
    }
    folder = value;
    return true;
}

// The place to run: native, stand-in or board.
bool options_read_place(const char *value, Where &where, std::string &why)
{
    static const char *const places[] = {"native", "stand-in", "board"};
    for (int place = WHERE_NATIVE; place <= WHERE_BOARD; place++)
        if (strcmp(value, places[place]) == 0) {
            where = static_cast<Where>(place);
            return true;
        }
    why = std::string("not a place to run: ") + value;
    return false;
}

// The model's L2 has 16 ways of 64-byte lines: whole sets of them, as
// board.sh takes it, below 4 GiB.
bool options_read_model_l2(const char *value, std::string &l2, std::string &why)
{
    long long bytes;
    // A number here; which sizes the model can have, its own rule says
    // (options_model_can_have).
    if (!options_read_number(value, 1, 0xffffffffLL, bytes, "not a size in bytes from 1 to 4294967295: ", why))
        return false;
    l2 = std::to_string(bytes);
    return true;
}

// The model's prefetcher on or off, as board.sh takes it.
bool options_read_model_prefetch(const char *value, std::string &prefetch, std::string &why)
{
    if (strcmp(value, "on") != 0 && strcmp(value, "off") != 0) {
        why = std::string("not on or off: ") + value;
        return false;
    }
    prefetch = value;
    return true;
}

// Whether the model can have the L2 asked for, by the model's own rule:
// model_settings_check, built with the model beside the runner, is asked
// before any board boots. Where it is not (a build without the model),
// the size is left to the plugin, which refuses it on the board.
bool options_model_can_have(const std::string &own, const std::string &l2, std::string &message)
{
    ToolCommand command;
    command.argv = {own + "/" + tool_tools_folder + "/model_settings_check", l2};
    struct stat info;
    if (stat(command.argv[0].c_str(), &info) != 0) return true;
    ToolFedRun run = tool_run_fed(command, "");
    if (!run.failed_to && run.end.seen && !run.end.signalled && run.end.code == 0) return true;
    std::string said = run.messages;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (said.rfind("model_settings_check: ", 0) == 0) said.erase(0, strlen("model_settings_check: "));
    message = "--model-l2 " + l2 + ": " + (said.empty() ? "the model's check of its settings failed" : said);
    return false;
}

// What a session is without options: here, natively, once, its processor
// chosen, its results under results/, the programs and tools of the
// runner's own suite folder.
void options_defaults(int argc, char *argv[], const std::string &own, Session &session)
{
    session.place.where = WHERE_NATIVE;
    session.place.cpu = -1;
    session.cpu_given = false;
    session.cpu_busy = -1;
    session.place.board_script = own + "/" + tool_board_folder + "/" + tool_board_script;
    session.place.arm_build = options_default_arm_build(own);
    // The model runs on this machine, inside the board's emulator: its
    // plugin is the one built or installed with this runner, whatever the
    // Arm build is.
    session.place.model_plugin = own + "/" + tool_tools_folder + "/" + runner_model_plugin;
    session.repeats = 1;
    session.max_bytes = -1;
    session.jobs = 1;
    session.parent = "results";
    session.failed = false;
    session.board_cpus = {runner_default_board_processor};
    session.watched = false;
    session.place.model = false;
    for (int i = 0; i < argc; i++) session.command_line += (i ? " " : "") + std::string(argv[i]);
}

// What the options need beyond themselves: those that act on the board,
// the last column, are refused elsewhere, since only a board has them.
const char needs_the_board[] = "--where board";

// The table of the options, which set the session's fields and build,
// the suite folder whose programs run.
std::vector<ToolOption> options_table(Session &session, std::string &build)
{
    RunPlace &place = session.place;
    auto flag = [](bool &field) { return [&field](const char *, std::string &) { return field = true; }; };
    auto folder = [](const char *option, std::string &field) {
        return [option, &field](const char *value, std::string &why) {
            return options_read_folder(option, value, field, why);
        };
    };
    // A value that must not be empty, kept as given.
    auto named = [](const char *missing, std::string &field) {
        return [missing, &field](const char *value, std::string &why) {
            if (!*value)
                why = missing;
            else
                field = value;
            return *value != '\0';
        };
    };
    auto words = [](std::string &field) {
        return [&field](const char *value, std::string &why) { return options_read_words(value, field, why); };
    };
    auto count = [](int &field, long low, long high, const char *what) {
        return [&field, low, high, what](const char *value, std::string &why) {
            return options_read_count(value, low, high, field, what, why);
        };
    };
    return {
        {"--where",
         true,
         [&](const char *value, std::string &why) { return options_read_place(value, place.where, why); }},
        {"--repeats", true, count(session.repeats, 1, 1000, "not a number of repeats from 1 to 1000: ")},
        {"--cpu",
         true,
         [&](const char *value, std::string &why) {
             session.cpu_given = true;
             return options_read_count(value, 0, CPU_SETSIZE - 1, place.cpu, "not a processor number: ", why);
         }},
        {"--jobs",
         true,
         count(session.jobs, 1, 64, "not a number of boards at once from 1 to 64: "),
         "runs boards side by side"},
        {"--max-bytes",
         true,
         [&](const char *value, std::string &why) {
             return options_read_number(
                 value, 1, max_bytes_limit, session.max_bytes, "not a size in bytes from 1 to 2^40: ", why);
         }},
        {"--beside", true, words(place.beside), "runs a program beside each job on its board"},
        {"--under", true, words(place.under), "runs each job under a program on its board"},
        {"--board-cpu",
         true,
         [&](const char *value, std::string &why) {
             return runner_read_board_processors(value, session.board_cpus, why);
         },
         "names the board's processors"},
        {"--model", false, flag(place.model), "counts each window with the Cortex-A72 model inside the emulated board"},
        {"--model-l2",
         true,
         [&](const char *value, std::string &why) { return options_read_model_l2(value, place.model_l2, why); },
         "sets the L2 size of the Cortex-A72 model inside the emulated board"},
        {"--model-prefetch",
         true,
         [&](const char *value, std::string &why) {
             return options_read_model_prefetch(value, place.model_prefetch, why);
         },
         "turns the prefetcher of the Cortex-A72 model inside the emulated board on or off"},
        {"--model-plugin",
         true,
         named("--model-plugin names no file", place.model_plugin),
         "names the Cortex-A72 model's plugin (default: the one beside the runner)"},
        // Resolved by the launcher where the program runs, against that
        // machine's PMU devices.
        {"--events", true, named("--events names no event", place.events)},
        {"--out", true, folder("--out", session.parent)},
        {"--build", true, folder("--build", build)},
        {"--arm-build", true, folder("--arm-build", place.arm_build)},
    };
}

// Among the programs' words, the runner's options are surely misplaced;
// any other word that begins with - is a program's own argument.
ToolOptionsOutcome options_misplaced(const char *misplaced, std::string &message)
{
    if (!misplaced) return TOOL_OPTIONS_READ;
    if (strcmp(misplaced, "--help") == 0) return TOOL_OPTIONS_HELP;
    message = std::string(misplaced) +
              " comes after the programs: the runner's options go before them (a program's own argument of "
              "that name goes after a -- that ends the runner's options, before the programs)";
    return TOOL_OPTIONS_BAD;
}

// Whether the options given go together with the place: those of the
// board's column on the board alone (programs pinned to one processor run
// one at a time, and the model runs inside the board's emulator), the
// model's L2 with the model, and the board with an Arm build to run, and
// never on an Arm machine with counters of its own (runner_board_refused).
bool options_fit_the_place(const Session &session, const std::vector<const ToolOption *> &given, std::string &message)
{
    const RunPlace &place = session.place;
#if defined(__arm__) || defined(__aarch64__)
    const bool on_arm = true;
#else
    const bool on_arm = false;
#endif
    if (place.where == WHERE_BOARD && runner_board_refused(on_arm, runner_pmu_devices, message)) return false;
    if (place.where != WHERE_BOARD && tool_options_needing(given, needs_the_board, message)) return false;
    if (!place.model_l2.empty() && !place.model) {
        message = "--model-l2 sets the model's L2 size: it needs --model";
        return false;
    }
    if (!place.model_prefetch.empty() && !place.model) {
        message = "--model-prefetch turns the model's prefetcher on or off: it needs --model";
        return false;
    }
    bool plugin_named = false;
    for (const ToolOption *option : given) plugin_named = plugin_named || strcmp(option->name, "--model-plugin") == 0;
    if (plugin_named && !place.model) {
        message = "--model-plugin names the model's plugin: it needs --model";
        return false;
    }
    if (place.where == WHERE_BOARD && place.arm_build.empty()) {
        message = "--where board needs --arm-build DIR, the Arm build whose programs the board runs: an installed "
                  "runner has none beside it";
        return false;
    }
    return true;
}

// Whether an option of that name was given.
bool options_given(const std::vector<const ToolOption *> &given, const char *name)
{
    for (const ToolOption *option : given)
        if (strcmp(option->name, name) == 0) return true;
    return false;
}

// Without --where the programs run here where the kernel offers hardware
// counters, and on the board where it offers none, as scripts/run.sh
// chooses, said on standard error; here all the same when no Arm build is
// known for the board.
void options_choose_place(Session &session)
{
    std::string device;
    if (runner_has_counters(runner_pmu_devices, device)) return;
    struct stat info;
    std::string arm = session.place.arm_build;
    if (arm.empty() || stat((arm + "/" + tool_programs_folder).c_str(), &info) != 0) {
        fprintf(stderr,
                "suite_runner: this machine's kernel offers no hardware counters (no PMU under %s), and no Arm "
                "build is known for the emulated board (--arm-build DIR): the programs run here all the same\n",
                runner_pmu_devices);
        return;
    }
    session.place.where = WHERE_BOARD;
    fprintf(stderr,
            "suite_runner: this machine's kernel offers no hardware counters (no PMU under %s), so the programs "
            "run on the emulated board, as scripts/run.sh runs them (--where native runs them here)\n",
            runner_pmu_devices);
}

}  // namespace

const char *runner_pmu_devices = "/sys/bus/event_source/devices";

bool runner_has_counters(const std::string &devices, std::string &device)
{
    // The kernel's hardware PMUs by the names its drivers give them (x86's
    // whole names, Arm's prefixes); the software, tracepoint, breakpoint
    // and probe devices are always there.
    static const char *const names[] = {"cpu", "cpu_core", "cpu_atom"};
    static const char *const prefixes[] = {"armv", "arm_cortex", "arm_pmu"};
    std::vector<std::string> listed;
    if (!tool_folder_names(devices, listed)) return false;
    for (const std::string &name : listed) {
        bool found = false;
        for (const char *whole : names) found = found || name == whole;
        for (const char *prefix : prefixes) found = found || name.rfind(prefix, 0) == 0;
        if (found) {
            device = name;
            return true;
        }
    }
    return false;
}

bool runner_board_refused(bool on_arm, const std::string &devices, std::string &message)
{
    std::string device;
    if (!on_arm || !runner_has_counters(devices, device)) return false;
    message = "--where board is for machines without hardware counters, where an emulated board counts the Arm "
              "build's programs: this Arm machine's kernel offers counters (" +
              device + " under " + devices + "), so use --where native to count with them";
    return true;
}

ToolOptionsOutcome runner_read_session_options(int argc, char *argv[], int &next, Session &session,
                                               std::string &message)
{
    std::string own = options_own_folder(), build = own;
    options_defaults(argc, argv, own, session);
    const std::vector<ToolOption> options = options_table(session, build);
    std::vector<std::string> operands;
    std::vector<const ToolOption *> given;
    bool dashes;
    ToolOptionsOutcome outcome =
        tool_read_options(argc, argv, next, options, false, operands, message, &dashes, &given);
    if (outcome != TOOL_OPTIONS_READ) return outcome;
    outcome = options_misplaced(dashes ? nullptr : tool_option_among(argc, argv, next, options), message);
    if (outcome != TOOL_OPTIONS_READ) return outcome;
    session.place.programs_dir = build + "/" + tool_programs_folder;
    session.place.tools_dir = build + "/" + tool_tools_folder;
    session.place.stand_in_dir = build + "/" + tool_stand_in_folder;
    if (!options_given(given, "--where")) options_choose_place(session);
    if (!options_fit_the_place(session, given, message)) return TOOL_OPTIONS_BAD;
    if (!session.place.model_l2.empty() && !options_model_can_have(own, session.place.model_l2, message))
        return TOOL_OPTIONS_BAD;
    // The board has one processor, and its programs run alone on it.
    if (session.place.where == WHERE_BOARD) session.place.cpu = -1;
    return TOOL_OPTIONS_READ;
}
