// counter_check: before a long run, what this machine's counters will do for
// each program of the suite. It tells of the machine, opens the group of
// each recipe of the libraries' list as the programs open them, counts a
// loop of known instruction count in each, and gives every event and every
// program a verdict. Text by default, JSON with --json. With --events it
// tries the user's own events instead, in one group; with --list every
// event the PMU devices name, each alone.
//
// Exit status: 0 when every program's groups count (with --events: the
// given group counts; with --list: always), 1 when any will not, 2 for bad
// usage, a list of events that cannot be resolved among it.
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check_events.h"
#include "check_groups.h"
#include "check_implemented.h"
#include "check_machine.h"
#include "check_verdicts.h"
#include "tool_text.h"

namespace {

const char usage[] = "usage: counter_check [--json] [--events SELECTORS | --list]\n";

struct CheckResult {
    MachineInfo machine;
    std::vector<CheckGroup> groups;
    std::vector<std::string> program_lines;
    std::vector<bool> program_ready;
    bool all_ready;
};

// The machine, with its Arm PMU devices' types told to the measuring part.
MachineInfo read_machine()
{
    MachineInfo machine = check_read_machine_info();
    std::vector<unsigned> types = check_arm_pmu_types(machine.pmu_devices);
    check_set_raw_types(types.data(), static_cast<int>(types.size()));
    return machine;
}

CheckResult run_check()
{
    CheckResult result;
    result.machine = read_machine();
    for (const peRecipe *recipe : check_recipes()) {
        CheckGroup group;
        check_measure_group(recipe, &group);
        result.groups.push_back(group);
    }
    result.all_ready = true;
    for (const CheckProgram &program : check_programs()) {
        bool ready;
        result.program_lines.push_back(check_program_line(program, result.groups, result.machine, ready));
        result.program_ready.push_back(ready);
        result.all_ready = result.all_ready && ready;
    }
    return result;
}

std::string pmu_list(const MachineInfo &machine)
{
    std::string list;
    for (const PmuDevice &device : machine.pmu_devices) {
        list += (list.empty() ? "" : ", ") + device.name + " (type " + std::to_string(device.type);
        if (device.mux_interval_ms > 0)
            list += ", multiplexing every " + std::to_string(device.mux_interval_ms) + " ms";
        list += ")";
    }
    return list.empty() ? "none" : list;
}

std::string thp_text(const MachineInfo &machine)
{
    if (machine.thp_enabled.empty()) return "none told (no /sys/kernel/mm/transparent_hugepage/enabled)";
    const char *zero_page[] = {"no use_zero_page", "use_zero_page 0", "use_zero_page 1"};
    return machine.thp_enabled + "; " + zero_page[machine.thp_zero_page + 1];
}

void print_machine(const MachineInfo &machine)
{
    printf("Machine\n");
    printf("  kernel: %s (%s)\n", machine.kernel.c_str(), machine.architecture.c_str());
    printf("  processor: %s; %s\n", machine.processor.c_str(), machine.processor_note.c_str());
    printf("  PMU devices: %s\n", pmu_list(machine).c_str());
    if (machine.paranoid_known)
        printf("  perf_event_paranoid: %d: %s\n", machine.paranoid, machine.paranoid_allows.c_str());
    else
        printf("  perf_event_paranoid: %s\n", machine.paranoid_allows.c_str());
    printf("  virtualisation: %s\n", machine.virtualisation.c_str());
    printf("  transparent huge pages: %s\n", thp_text(machine).c_str());
    printf("  THP for stride_scan: %s\n", machine.thp_stride_scan.c_str());
}

// An event's line: its name and selector, and its verdict.
void print_event_line(const CheckGroup &group, int index, const MachineInfo &machine)
{
    printf("  %s: %s\n",
           check_event_label(group.recipe->events[index]).c_str(),
           check_event_text(group, index, machine).c_str());
}

void print_group(const CheckGroup &group, const MachineInfo &machine)
{
    printf("\n%s group (%s)\n", group.recipe->title, group.recipe->function);
    for (int i = 0; i < group.eventCount; i++) print_event_line(group, i, machine);
}

void print_text(const CheckResult &result)
{
    print_machine(result.machine);
    for (const CheckGroup &group : result.groups) print_group(group, result.machine);
    printf("\nPrograms\n");
    for (const std::string &line : result.program_lines) printf("  %s\n", line.c_str());
}

nlohmann::ordered_json machine_json(const MachineInfo &machine)
{
    nlohmann::ordered_json json;
    json["kernel"] = machine.kernel;
    json["architecture"] = machine.architecture;
    json["processor"] = machine.processor;
    json["cortex_a72"] = machine.cortex_a72;
    json["processor_note"] = machine.processor_note;
    json["pmu_devices"] = nlohmann::ordered_json::array();
    for (const PmuDevice &device : machine.pmu_devices) {
        nlohmann::ordered_json events = nullptr;
        if (device.lists_events) {
            events = nlohmann::ordered_json::array();
            for (const PmuEvent &event : device.events)
                events.push_back({{"name", event.name}, {"config", event.config}});
        }
        json["pmu_devices"].push_back({{"name", device.name},
                                       {"type", device.type},
                                       {"mux_interval_ms", device.mux_interval_ms},
                                       {"events", events}});
    }
    json["perf_event_paranoid"] = machine.paranoid_known ? nlohmann::ordered_json(machine.paranoid) : nullptr;
    json["privileged"] = machine.privileged;
    json["paranoid_allows"] = machine.paranoid_allows;
    json["virtualisation"] = machine.virtualisation;
    json["transparent_hugepage"] = machine.thp_enabled.empty() ? nullptr : nlohmann::ordered_json(machine.thp_enabled);
    json["thp_use_zero_page"] =
        machine.thp_zero_page < 0 ? nullptr : nlohmann::ordered_json(machine.thp_zero_page == 1);
    json["thp_stride_scan"] = machine.thp_stride_scan;
    return json;
}

nlohmann::ordered_json event_json(const CheckGroup &group, int index, const MachineInfo &machine)
{
    const peRecipeEvent &what = group.recipe->events[index];
    const CheckEvent &event = group.events[index];
    nlohmann::ordered_json json;
    json["name"] = what.name;
    json["type"] = what.type;
    json["config"] = what.config;
    json["verdict"] = check_verdict_name(event.verdict);
    json["text"] = check_event_text(group, index, machine);
    bool read = event.verdict != CHECK_REFUSED && event.verdict != CHECK_NOT_OPENED && event.verdict != CHECK_NOT_READ;
    if (read) {
        json["count"] = event.count;
        json["time_enabled"] = event.enabled;
        json["time_running"] = event.running;
        json["running_fraction"] = check_running_fraction(&group, index);
    }
    if (event.verdict == CHECK_REFUSED || event.verdict == CHECK_NOT_READ) {
        // A short read sets no errno: its bytes say what happened.
        json["errno"] = event.shortRead ? nullptr : nlohmann::ordered_json(check_errno_name(event.error));
        json["error"] = check_read_failure(event);
        if (event.shortRead) json["read_bytes"] = event.readBytes;
    }
    if (event.verdict == CHECK_REFUSED) {
        Refusal advice = check_refusal_advice(event.error, machine);
        json["meaning"] = advice.meaning;
        json["fix"] = advice.fix;
    }
    if (check_is_instructions(&what) && event.verdict == CHECK_COUNTS) {
        json["loop_instructions"] = group.loopInstructions;
        json["sane"] = check_instructions_sane(group, index);
    }
    Implementation implementation = check_implementation(group, index, machine);
    if (implementation.value == CHECK_UNKNOWN)
        json["implemented"] = nullptr;
    else
        json["implemented"] = implementation.value == CHECK_IMPLEMENTED;
    if (implementation.value == CHECK_NOT_IMPLEMENTED) json["not_implemented_because"] = implementation.because;
    return json;
}

// A tried event of the user's or the PMU's: its name (null for a
// selector nothing names) and PMU device (null for none) before the rest.
nlohmann::ordered_json user_event_json(const CheckGroup &group, int index, const MachineInfo &machine,
                                       const CheckUserEvent &user)
{
    nlohmann::ordered_json json;
    json["name"] = user.name.empty() ? nullptr : nlohmann::ordered_json(user.name);
    json["pmu"] = user.pmu.empty() ? nullptr : nlohmann::ordered_json(user.pmu);
    nlohmann::ordered_json verdict = event_json(group, index, machine);
    for (const auto &item : verdict.items())
        if (item.key() != "name") json[item.key()] = item.value();
    return json;
}

// The JSON written whole, with the note when bytes that are not UTF-8 were replaced.
void write_json(const nlohmann::ordered_json &json)
{
    bool replaced;
    printf("%s\n", tool_json_text(json, 2, replaced).c_str());
    if (replaced) fputs("counter_check: bytes that are not UTF-8 replaced by U+FFFD in its JSON\n", stderr);
}

void print_json(const CheckResult &result)
{
    nlohmann::ordered_json json;
    json["machine"] = machine_json(result.machine);
    json["tolerance_percent"] = CHECK_TOLERANCE_PERCENT;
    json["recipes"] = nlohmann::ordered_json::array();
    for (const CheckGroup &group : result.groups) {
        nlohmann::ordered_json recipe;
        recipe["title"] = group.recipe->title;
        recipe["function"] = group.recipe->function;
        recipe["ready"] = check_group_ready(group);
        recipe["events"] = nlohmann::ordered_json::array();
        for (int i = 0; i < group.eventCount; i++) recipe["events"].push_back(event_json(group, i, result.machine));
        json["recipes"].push_back(recipe);
    }
    json["programs"] = nlohmann::ordered_json::array();
    const std::vector<CheckProgram> &programs = check_programs();
    for (size_t n = 0; n < programs.size(); n++) {
        nlohmann::ordered_json program;
        program["name"] = programs[n].name;
        program["recipes"] = nlohmann::ordered_json::array();
        for (const peRecipe *recipe : programs[n].recipes) program["recipes"].push_back(recipe->function);
        program["ready"] = static_cast<bool>(result.program_ready[n]);
        program["verdict"] = result.program_lines[n];
        json["programs"].push_back(program);
    }
    json["exit_status"] = result.all_ready ? 0 : 1;
    write_json(json);
}

// The user's events, tried in one group as a program would open them: its
// verdicts then answer whether a program could count them together, a
// refusal stopping the open there as the programs stop. The status: 0
// when the group counts, 1 when not.
int check_given_events(const MachineInfo &machine, const std::vector<CheckUserEvent> &events, bool as_json)
{
    peRecipe recipe = check_user_recipe(events.data(), events.size(), "given events", "--events");
    CheckGroup group;
    check_measure_events(&recipe, static_cast<int>(events.size()), &group);
    bool ready;
    std::string line = check_program_line({"given events", {&recipe}}, {group}, machine, ready);
    if (!as_json) {
        print_machine(machine);
        print_group(group, machine);
        printf("\nVerdict\n  %s\n", line.c_str());
        return ready ? 0 : 1;
    }
    nlohmann::ordered_json json;
    json["machine"] = machine_json(machine);
    json["tolerance_percent"] = CHECK_TOLERANCE_PERCENT;
    json["events"] = nlohmann::ordered_json::array();
    for (int i = 0; i < group.eventCount; i++) json["events"].push_back(user_event_json(group, i, machine, events[i]));
    json["ready"] = ready;
    json["verdict"] = line;
    json["exit_status"] = ready ? 0 : 1;
    write_json(json);
    return ready ? 0 : 1;
}

// Every event the PMU devices name, each in a group of its own, so that
// one the kernel refuses or that does not fit leaves the others' verdicts
// as they are. A list tells what there is: the status is 0 whatever the
// verdicts.
int check_listed(const MachineInfo &machine, bool as_json)
{
    int left_out;
    std::vector<CheckUserEvent> events = check_listed_events(machine.pmu_devices, left_out);
    std::vector<peRecipe> recipes;
    for (const CheckUserEvent &event : events)
        recipes.push_back(check_user_recipe(&event, 1, event.pmu.c_str(), "--list"));
    std::vector<CheckGroup> groups(recipes.size());
    for (size_t n = 0; n < recipes.size(); n++) check_measure_events(&recipes[n], 1, &groups[n]);
    if (!as_json) {
        print_machine(machine);
        printf("\nPMU events, each counted alone\n");
        if (events.empty() && left_out == 0)
            printf("  none: no PMU device here has an events folder (%s/*/events)\n", check_pmu_devices_folder);
        for (const CheckGroup &group : groups) print_event_line(group, 0, machine);
        if (left_out > 0)
            printf("  %d listed events left out: their device's type cannot be read, or their config lies beyond 32 "
                   "bits\n",
                   left_out);
        return 0;
    }
    nlohmann::ordered_json json;
    json["machine"] = machine_json(machine);
    json["tolerance_percent"] = CHECK_TOLERANCE_PERCENT;
    json["pmu_events"] = nlohmann::ordered_json::array();
    for (size_t n = 0; n < groups.size(); n++)
        json["pmu_events"].push_back(user_event_json(groups[n], 0, machine, events[n]));
    json["left_out"] = left_out;
    json["exit_status"] = 0;
    write_json(json);
    return 0;
}

// The options, each taken only when written whole.
const option options[] = {
    {"json", no_argument, nullptr, 'j'},
    {"events", required_argument, nullptr, 'e'},
    {"list", no_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// What the command line asks for.
enum Request { REQUEST_CHECK, REQUEST_EVENTS, REQUEST_LIST, REQUEST_HELP, REQUEST_BAD_USAGE };

// Why a word that names an option is refused: it is written with a value
// after "=", or is only the start of an option's name ("--js"), or names none.
std::string option_refusal(const std::string &word)
{
    size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    for (const option *o = options; o->name; o++) {
        if (name != std::string("--") + o->name) {
            if (equals == std::string::npos && name.size() > 2 && std::string("--").append(o->name).rfind(name, 0) == 0)
                return "unknown option '" + word + "': options are written whole (--" + o->name + ")";
            continue;
        }
        if (o->has_arg == no_argument) return "'" + word + "': " + name + " takes no value";
        return "'" + word + "': " + name + " takes its value as the next word (" + name + " " +
               word.substr(equals + 1) + ")";
    }
    return "unknown option '" + word + "'";
}

// Reads the options in order, the first --help or bad word deciding, and
// sets json for --json and events for --events. getopt_long would take an
// unambiguous prefix ("--js"), "--events=..." and "--" as the end of the
// options; all are refused here, as every word that is not an option is,
// and --events given twice or with --list. A "--help" where the events
// would be asks for the usage, a value forgotten. A refusal says in
// refused which word it is and why.
Request read_options(int argc, char **argv, bool &json, std::string &events, std::string &refused)
{
    opterr = 0;
    int index = -1;
    int got;
    Request request = REQUEST_CHECK;
    for (int word = optind; (got = getopt_long(argc, argv, "+", options, &index)) != -1; word = optind) {
        std::string text = word < argc ? argv[word] : "";
        if (got == '?') {
            bool long_option = text.rfind("--", 0) == 0;
            if (long_option && optopt == 'e' && text == "--events")
                refused = "--events needs a list of events";
            else
                refused = long_option ? option_refusal(text) : "unknown option '" + text + "'";
            return REQUEST_BAD_USAGE;
        }
        if (text.compare(2, std::string::npos, options[index].name) != 0) {
            refused = option_refusal(text);
            return REQUEST_BAD_USAGE;
        }
        if (got == 'h' || (got == 'e' && strcmp(optarg, "--help") == 0)) return REQUEST_HELP;
        if (got == 'j') json = true;
        if (got == 'e' || got == 'l') {
            Request asked = got == 'e' ? REQUEST_EVENTS : REQUEST_LIST;
            if (request != REQUEST_CHECK && (request != asked || got == 'e')) {
                refused = "'" + text + "': " +
                          (request == asked ? std::string("--events is given once")
                                            : text + " does not go with " + (got == 'e' ? "--list" : "--events"));
                return REQUEST_BAD_USAGE;
            }
            request = asked;
            if (got == 'e') events = optarg;
        }
        index = -1;
    }
    if (optind < argc || strcmp(argv[optind - 1], "--") == 0) {
        // "--" ends getopt's options, and is refused itself.
        const char *extra = strcmp(argv[optind - 1], "--") == 0 ? "--" : argv[optind];
        refused = std::string("unexpected word '") + extra + "'";
        return REQUEST_BAD_USAGE;
    }
    return request;
}

}  // namespace

int main(int argc, char **argv)
{
    bool json = false;
    std::string events;
    std::string refused;
    Request request = read_options(argc, argv, json, events, refused);
    if (request == REQUEST_BAD_USAGE) {
        fprintf(stderr, "counter_check: %s\n", refused.c_str());
        fputs(usage, stderr);
        return 2;
    }
    if (request == REQUEST_HELP) {
        fputs(usage, stdout);
        return 0;
    }
    int status;
    if (request == REQUEST_CHECK) {
        CheckResult result = run_check();
        if (json)
            print_json(result);
        else
            print_text(result);
        status = result.all_ready ? 0 : 1;
    } else {
        MachineInfo machine = read_machine();
        std::vector<CheckUserEvent> given;
        std::string why;
        if (request == REQUEST_EVENTS && !check_resolve_events(events, machine.pmu_devices, given, why)) {
            fprintf(stderr, "counter_check: --events: %s\n", why.c_str());
            return 2;
        }
        status = request == REQUEST_EVENTS ? check_given_events(machine, given, json) : check_listed(machine, json);
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("counter_check: cannot write its standard output");
        return 1;
    }
    return status;
}
