// counter_check: before a long run, what this machine's counters will do for
// each program of the suite. It tells of the machine, opens the group of
// each recipe of the libraries' list as the programs open them, counts a
// loop of known instruction count in each, and gives every event and every
// program a verdict. Text by default, JSON with --json.
//
// Exit status: 0 when every program's groups count, 1 when any will not,
// 2 for bad usage.
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check_groups.h"
#include "check_implemented.h"
#include "check_machine.h"
#include "check_verdicts.h"
#include "tool_text.h"

namespace {

const char usage[] = "usage: counter_check [--json]\n";

// program_lines and program_ready run parallel to check_programs(), one entry per program in its
// order; print_json pairs them by index. all_ready decides the exit status.
struct CheckResult {
    MachineInfo machine;
    std::vector<chkGroup> groups;
    std::vector<std::string> program_lines;
    std::vector<bool> program_ready;
    bool all_ready;
};

// Every recipe is measured before any program is judged, because a program's line is worked out
// from the whole list of groups.
CheckResult run_check()
{
    CheckResult result;
    result.machine = check_read_machine_info();
    for (const peRecipe *recipe : check_recipes()) {
        chkGroup group;
        // The return value can be dropped: the group keeps each event's verdict, and the programs
        // are judged from those. The call clears the group first, so it needs no initial value.
        // The group keeps a pointer to its recipe, which must therefore outlive the result.
        chkMeasureGroup(recipe, &group);
        result.groups.push_back(group);
    }
    result.all_ready = true;
    for (const CheckProgram &program : check_programs()) {
        bool ready;
        result.program_lines.push_back(check_program_line(program, result.groups, ready));
        result.program_ready.push_back(ready);
        // One program that is not ready settles all_ready, but the loop goes on so that every
        // program gets its line.
        result.all_ready = result.all_ready && ready;
    }
    return result;
}

std::string pmu_list(const MachineInfo &machine)
{
    // With an interval of 4 for the first device and -1 for the second, this gives "cpu (type 4,
    // multiplexing every 4 ms), software (type 1)".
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
    // Indexed by thp_zero_page + 1, so the field must be -1, 0 or 1: -1 picks "no use_zero_page",
    // 1 picks "use_zero_page 1".
    const char *zero_page[] = {"no use_zero_page", "use_zero_page 0", "use_zero_page 1"};
    return machine.thp_enabled + "; " + zero_page[machine.thp_zero_page + 1];
}

void print_text(const CheckResult &result)
{
    const MachineInfo &machine = result.machine;
    printf("Machine\n");
    printf("  kernel: %s (%s)\n", machine.kernel.c_str(), machine.architecture.c_str());
    printf("  processor: %s; %s\n", machine.processor.c_str(), machine.processor_note.c_str());
    printf("  PMU devices: %s\n", pmu_list(machine).c_str());
    // An unread level is stored as 0; printing that number would pass it off as a real setting, so
    // only the explanation is shown.
    if (machine.paranoid_known)
        printf("  perf_event_paranoid: %d: %s\n", machine.paranoid, machine.paranoid_allows.c_str());
    else
        printf("  perf_event_paranoid: %s\n", machine.paranoid_allows.c_str());
    printf("  virtualisation: %s\n", machine.virtualisation.c_str());
    printf("  transparent huge pages: %s\n", thp_text(machine).c_str());
    printf("  THP for stride_scan: %s\n", machine.thp_stride_scan.c_str());
    for (const chkGroup &group : result.groups) {
        printf("\n%s group (%s)\n", group.recipe->title, group.recipe->function);
        // Goes through all the recipe's events, as chkMeasureGroup does. Those after a refused one
        // were never opened, but they carry a verdict too and are listed.
        for (int i = 0; i < PE_RECIPE_EVENTS; i++) {
            const peRecipeEvent &event = group.recipe->events[i];
            printf("  %s (%s): %s\n",
                   event.name,
                   check_selector_text(event).c_str(),
                   check_event_text(group, i, machine).c_str());
        }
    }
    printf("\nPrograms\n");
    for (const std::string &line : result.program_lines) printf("  %s\n", line.c_str());
}

nlohmann::ordered_json machine_json(const MachineInfo &machine)
{
    // The ordered variant keeps keys in the order they are inserted; the plain json type would
    // sort them by name.
    nlohmann::ordered_json json;
    json["kernel"] = machine.kernel;
    json["architecture"] = machine.architecture;
    json["processor"] = machine.processor;
    json["cortex_a72"] = machine.cortex_a72;
    json["processor_note"] = machine.processor_note;
    json["pmu_devices"] = nlohmann::ordered_json::array();
    for (const PmuDevice &device : machine.pmu_devices) {
        // Null says that the device does not list its events, an empty array that it lists none.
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
    // Null stands for a level that could not be read, which keeps it apart from a real level 0.
    json["perf_event_paranoid"] = machine.paranoid_known ? nlohmann::ordered_json(machine.paranoid) : nullptr;
    json["privileged"] = machine.privileged;
    json["paranoid_allows"] = machine.paranoid_allows;
    json["virtualisation"] = machine.virtualisation;
    json["transparent_hugepage"] = machine.thp_enabled.empty() ? nullptr : nlohmann::ordered_json(machine.thp_enabled);
    // Three states in one value: negative gives null, 0 gives false and 1 gives true.
    json["thp_use_zero_page"] =
        machine.thp_zero_page < 0 ? nullptr : nlohmann::ordered_json(machine.thp_zero_page == 1);
    json["thp_stride_scan"] = machine.thp_stride_scan;
    return json;
}

nlohmann::ordered_json event_json(const chkGroup &group, int index, const MachineInfo &machine)
{
    // The recipe's selector and the measured outcome share one index; the first says what was
    // asked for, the second what the counter did.
    const peRecipeEvent &what = group.recipe->events[index];
    const chkEvent &event = group.events[index];
    nlohmann::ordered_json json;
    json["name"] = what.name;
    json["type"] = what.type;
    json["config"] = what.config;
    json["verdict"] = check_verdict_name(event.verdict);
    json["text"] = check_event_text(group, index, machine);
    // These three verdicts come without a usable count. Leaving the fields out keeps their zeros
    // from being taken for measurements. An event that was never scheduled was still read, and
    // shows a running fraction of 0.
    bool read = event.verdict != CHK_REFUSED && event.verdict != CHK_NOT_OPENED && event.verdict != CHK_NOT_READ;
    if (read) {
        json["count"] = event.count;
        json["time_enabled"] = event.enabled;
        json["time_running"] = event.running;
        json["running_fraction"] = chkRunningFraction(&group, index);
    }
    // An event that was not opened has no error of its own: the failure stands at the earlier
    // event of the group that was refused.
    if (event.verdict == CHK_REFUSED || event.verdict == CHK_NOT_READ) {
        // A short read sets no errno: its bytes say what happened.
        json["errno"] = event.shortRead ? nullptr : nlohmann::ordered_json(check_errno_name(event.error));
        json["error"] = check_read_failure(event);
        if (event.shortRead) json["read_bytes"] = event.readBytes;
    }
    // Advice is for refusals alone, where the error is the one the open set, and it takes the
    // machine into account.
    if (event.verdict == CHK_REFUSED) {
        Refusal advice = check_refusal_advice(event.error, machine);
        json["meaning"] = advice.meaning;
        json["fix"] = advice.fix;
    }
    // The loop's known total can be compared only with a count of the whole window. An event that
    // shared the counters saw part of the loop, so its count says nothing about sanity.
    if (chkIsInstructions(&what) && event.verdict == CHK_COUNTS) {
        json["loop_instructions"] = group.loopInstructions;
        json["sane"] = check_instructions_sane(group, index);
    }
    // Also three states: null when it cannot be told, otherwise true or false, with the reason
    // added for false.
    Implementation implementation = check_implementation(group, index, machine);
    if (implementation.value == CHECK_UNKNOWN)
        json["implemented"] = nullptr;
    else
        json["implemented"] = implementation.value == CHECK_IMPLEMENTED;
    if (implementation.value == CHECK_NOT_IMPLEMENTED) json["not_implemented_because"] = implementation.because;
    return json;
}

void print_json(const CheckResult &result)
{
    nlohmann::ordered_json json;
    json["machine"] = machine_json(result.machine);
    json["tolerance_percent"] = CHK_TOLERANCE_PERCENT;
    json["recipes"] = nlohmann::ordered_json::array();
    for (const chkGroup &group : result.groups) {
        nlohmann::ordered_json recipe;
        recipe["title"] = group.recipe->title;
        recipe["function"] = group.recipe->function;
        recipe["ready"] = check_group_ready(group);
        recipe["events"] = nlohmann::ordered_json::array();
        for (int i = 0; i < PE_RECIPE_EVENTS; i++) recipe["events"].push_back(event_json(group, i, result.machine));
        json["recipes"].push_back(recipe);
    }
    json["programs"] = nlohmann::ordered_json::array();
    const std::vector<CheckProgram> &programs = check_programs();
    // The index is needed to fetch the program's line and readiness, which run_check stored by
    // walking this same list.
    for (size_t n = 0; n < programs.size(); n++) {
        nlohmann::ordered_json program;
        program["name"] = programs[n].name;
        program["recipes"] = nlohmann::ordered_json::array();
        for (const peRecipe *recipe : programs[n].recipes) program["recipes"].push_back(recipe->function);
        // std::vector<bool> packs its elements and may hand out a proxy object; the cast gives the
        // JSON a plain bool.
        program["ready"] = static_cast<bool>(result.program_ready[n]);
        program["verdict"] = result.program_lines[n];
        json["programs"].push_back(program);
    }
    // The same rule as main's return value; only a failure to write the output makes main return 1
    // where this says 0.
    json["exit_status"] = result.all_ready ? 0 : 1;
    // Set by tool_json_text. The notice goes to stderr so that standard output holds the JSON text
    // alone.
    bool replaced;
    printf("%s\n", tool_json_text(json, 2, replaced).c_str());
    if (replaced) fputs("counter_check: bytes that are not UTF-8 replaced by U+FFFD in its JSON\n", stderr);
}

// The options, each taken only when written whole.
const option options[] = {
    {"json", no_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// What the command line asks for.
enum Request { REQUEST_CHECK, REQUEST_HELP, REQUEST_BAD_USAGE };

// Reads the options in order, the first --help or bad word deciding, and
// sets json for --json. getopt_long would take an unambiguous prefix
// ("--js") and "--" as the end of the options; both are refused here, as
// every word that is not an option is.
Request read_options(int argc, char **argv, bool &json)
{
    // Silences getopt's own messages; main answers bad usage with the usage line.
    opterr = 0;
    int index = -1;
    int got;
    // The "+" makes parsing stop at the first word that is not an option, and with no letters
    // after it every short option comes back as '?'.
    while ((got = getopt_long(argc, argv, "+", options, &index)) != -1) {
        // The '?' test must come first: index may still be -1 then, and must not be used. For
        // "--js" getopt_long returns 'j' with index 0, but "js" differs from "json", so it is
        // refused.
        if (got == '?' || strcmp(argv[optind - 1] + 2, options[index].name) != 0) return REQUEST_BAD_USAGE;
        if (got == 'h') return REQUEST_HELP;
        json = true;
        index = -1;
    }
    // A leftover word leaves optind below argc. A closing "--" is consumed by getopt_long, so it
    // is found as the word just before optind; without arguments that word is the program's name.
    if (optind < argc || strcmp(argv[optind - 1], "--") == 0) return REQUEST_BAD_USAGE;
    return REQUEST_CHECK;
}

}  // namespace

int main(int argc, char **argv)
{
    bool json = false;
    Request request = read_options(argc, argv, json);
    // Usage goes to stderr as an error here, but to stdout with status 0 when --help asked for it.
    // Both return before any counter is opened.
    if (request == REQUEST_BAD_USAGE) {
        fputs(usage, stderr);
        return 2;
    }
    if (request == REQUEST_HELP) {
        fputs(usage, stdout);
        return 0;
    }
    CheckResult result = run_check();
    if (json)
        print_json(result);
    else
        print_text(result);
    // printf only fills a buffer, so a full disk or closed pipe may not show until the flush;
    // ferror catches a write that failed earlier. A report that did not get out must not end with
    // status 0.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("counter_check: cannot write its standard output");
        return 1;
    }
    return result.all_ready ? 0 : 1;
}
