// Tests of the pre-flight check over the stand-in: each scripted state of
// the counters gives its verdict, per event and per program, in the JSON
// and in the text, and the command line it takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check_groups.h"
#include "check_implemented.h"
#include "check_machine.h"
#include "check_verdicts.h"
#include "pe_assist.h"
#include "pe_cortex_a72.h"
#include "pe_recipes.h"
#include "recipe_measures.h"
#include "stand_in_support.h"

int counter_check_main(int argc, char **argv);

namespace {

using nlohmann::json;

// Runs the check in a child under the stand-in, with --json if asked, the
// processor read from cpuinfo if one is given.
ChildRun run_check(const StandInSettings &settings, bool as_json, const char *cpuinfo = nullptr)
{
    return run_with_stand_in(settings, nullptr, [as_json, cpuinfo] {
        if (cpuinfo) check_cpuinfo_file = cpuinfo;
        char name[] = "counter_check", option[] = "--json";
        char *argv[] = {name, as_json ? option : nullptr, nullptr};
        exit(counter_check_main(as_json ? 2 : 1, argv));
    });
}

json parse(const ChildRun &run)
{
    json parsed = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON:\n" << run.out << run.err;
    return parsed;
}

// "type:config=value" for every selector of every recipe, the instructions
// events given instructions and the others other.
std::string script_all(long long instructions, long long other)
{
    std::string script;
    for (const peRecipe *recipe : check_recipes())
        for (const peRecipeEvent &event : recipe->events)
            script += check_selector_text(event) + "=" +
                      std::to_string(check_is_instructions(&event) ? instructions : other) + ",";
    return script;
}

// The entry of the check's list whose key holds value.
const json &entry_of(const json &check, const char *list, const char *key, const char *value)
{
    for (const json &entry : check[list])
        if (entry[key] == value) return entry;
    ADD_FAILURE() << "no " << list << " entry " << value;
    static const json none = json::object();
    return none;
}

const json &recipe_of(const json &check, const char *function)
{
    return entry_of(check, "recipes", "function", function);
}

const json &program_of(const json &check, const char *name)
{
    return entry_of(check, "programs", "name", name);
}

// The verdict of every event of a recipe, in order.
std::vector<std::string> verdicts_of(const json &check, const char *function)
{
    std::vector<std::string> verdicts;
    for (const json &event : recipe_of(check, function)["events"]) verdicts.push_back(event["verdict"]);
    return verdicts;
}

// What is known of every event of a recipe, in order: "true", "false" or
// "null", as the JSON has it.
std::vector<std::string> implemented_of(const json &check, const char *function)
{
    std::vector<std::string> known;
    for (const json &event : recipe_of(check, function)["events"]) {
        known.push_back(event["implemented"].dump());
        // The reason comes with false, and only then.
        EXPECT_EQ(event.contains("not_implemented_because"), event["implemented"] == false) << event.dump();
    }
    return known;
}

// The PMU devices of this machine whose lists of implemented events the
// check trusts, joined; the cases here script the stand-in's counts alone,
// and such a list, which tells of the raw events too, would spoil them.
std::string trusted_lists()
{
    std::string names;
    for (const PmuDevice &device : check_read_pmu_devices("/sys/bus/event_source/devices"))
        if (check_lists_implemented(device)) names += (names.empty() ? "" : ", ") + device.name;
    return names;
}

const long long loop = check_loop_instructions();
const std::string sane_counts = script_all(loop + 90, 1000);

TEST(CounterCheck, EveryGroupCountingMakesEveryProgramReady)
{
    ChildRun run = run_check({sane_counts.c_str()}, true);
    json check = parse(run);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(check["exit_status"], 0);
    for (const json &recipe : check["recipes"]) {
        EXPECT_TRUE(recipe["ready"]) << recipe.dump(1);
        for (const json &event : recipe["events"]) {
            EXPECT_EQ(event["verdict"], "counts") << event.dump();
            EXPECT_EQ(event["implemented"], true) << event.dump();
            EXPECT_FALSE(event.contains("not_implemented_because")) << event.dump();
            EXPECT_EQ(event["time_running"], event["time_enabled"]) << event.dump();
            EXPECT_GT(event["time_running"].get<unsigned long long>(), 0u);
        }
        const json &leader = recipe["events"][0];
        EXPECT_EQ(leader["count"], loop + 90);
        EXPECT_EQ(leader["loop_instructions"], loop);
        EXPECT_TRUE(leader["sane"]);
    }
    for (const json &program : check["programs"]) {
        bool counts = !program["recipes"].empty();
        EXPECT_EQ(program["verdict"],
                  program["name"].get<std::string>() + (counts ? ": ready" : ": opens no counters"));
        EXPECT_TRUE(program["ready"]);
    }
}

// The body of the list macro NAME(ROW) in the text of pe_recipes.h: the
// rest of its #define line and every line that the one before continues.
std::string list_body(const std::string &header, const std::string &name)
{
    std::string head = "#define " + name + "(ROW)";
    size_t at = header.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    size_t end = header.find('\n', at);
    while (end != std::string::npos && header[end - 1] == '\\') end = header.find('\n', end + 1);
    return header.substr(at, end - at);
}

// The Measure functions of the recipes in the order the header lists them,
// read from its text and not through its macros: PE_RECIPES names its lists
// in order, and each list its ROW(table, measure, print) rows.
std::vector<std::string> listed_measures()
{
    std::string header = read_file(std::string(SUITE_COUNTERS_DIR) + "/pe_recipes.h");
    std::string all = list_body(header, "PE_RECIPES");
    EXPECT_FALSE(all.empty()) << "no PE_RECIPES(ROW) in pe_recipes.h";
    std::vector<std::string> measures;
    for (size_t list = all.find("PE_"); list != std::string::npos; list = all.find("PE_", list + 1)) {
        std::string name = all.substr(list, all.find("(ROW)", list) - list);
        std::string rows = list_body(header, name);
        EXPECT_FALSE(rows.empty()) << "PE_RECIPES names " << name << ", which pe_recipes.h does not define";
        for (size_t row = rows.find("ROW("); row != std::string::npos; row = rows.find("ROW(", row + 1)) {
            size_t first = rows.find(',', row), second = rows.find(',', first + 1);
            std::string measure = rows.substr(first + 1, second - first - 1);
            measure.erase(0, measure.find_first_not_of(' '));
            measures.push_back(measure);
        }
    }
    return measures;
}

// The recipe whose six selectors a group's opens are, by its Measure
// function, or the selectors themselves when no recipe has them.
std::string recipe_opened(const std::vector<Request> &group)
{
    std::string selectors;
    for (const Request &open : group) {
        std::vector<unsigned> record = attr_bytes(open);
        selectors += std::to_string(attr_u32(record, 0)) + ":" + std::to_string(attr_u32(record, 8)) + " ";
    }
    for (const RecipeMeasure &m : recipe_measures) {
        std::string own;
        for (const peRecipeEvent &event : m.recipe->events)
            own += std::to_string(event.type) + ":" + std::to_string(event.config) + " ";
        if (own == selectors) return m.recipe->function;
    }
    return "no recipe's group: " + selectors;
}

// The check measures every recipe of the list once, in the list's order:
// the groups it opens on the stand-in, each a leader and its members, and
// the recipes of its report, against the list as the header writes it.
TEST(CounterCheckRecipes, AreMeasuredInTheListsOrder)
{
    std::vector<std::string> listed = listed_measures();
    ASSERT_EQ(listed.size(), sizeof recipe_measures / sizeof recipe_measures[0]) << testing::PrintToString(listed);
    std::string log = temp_path("recipes-log");
    StandInSettings settings;
    settings.counts = sane_counts.c_str();
    settings.log = log.c_str();
    json check = parse(run_check(settings, true));

    std::vector<std::vector<Request>> groups;
    for (const Request &open : of_kind(take_log(log), "open")) {
        if (num(open, "group") == -1) groups.emplace_back();
        ASSERT_FALSE(groups.empty()) << "a member opened before any leader";
        groups.back().push_back(open);
    }
    std::vector<std::string> opened;
    for (const std::vector<Request> &group : groups) opened.push_back(recipe_opened(group));
    EXPECT_EQ(opened, listed);

    std::vector<std::string> reported;
    for (const json &recipe : check["recipes"]) reported.push_back(recipe["function"]);
    EXPECT_EQ(reported, listed);
}

// One scripted state of the counters, the verdicts it gives a recipe's six
// events, and the line it gives a program that opens the recipe.
struct StateCase {
    const char *name;
    std::string counts;
    const char *refuse;
    const char *fail;
    const char *schedule;
    const char *function;
    std::vector<std::string> verdicts;
    std::vector<std::string> implemented;
    const char *program;
    std::string line;
};

void PrintTo(const StateCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::vector<StateCase> state_cases = {
    {"NothingCounted",
     "",
     nullptr,
     nullptr,
     nullptr,
     "a72MeasureDataAccessEvents",
     {"counted nothing", "counted nothing", "counted nothing", "counted nothing", "counted nothing", "counted nothing"},
     {"false", "false", "false", "null", "null", "null"},
     "link_hop",
     "link_hop: its native data access group will read 0 for instructions, CPU cycles, L1 D-cache access: not "
     "implemented here; and for L1 D-cache miss, L2 cache read, L2 cache read miss: the PMU may not implement them "
     "here"},
    {"OneEventNothing",
     script_all(loop, 1000) + "4:0x52=0",
     nullptr,
     nullptr,
     nullptr,
     "a72MeasureDataAccessEvents",
     {"counts", "counts", "counts", "counts", "counts", "counted nothing"},
     {"true", "true", "true", "true", "true", "null"},
     "stride_scan",
     "stride_scan: its native data access group will read 0 for L2 cache read miss: the PMU may not implement them "
     "here"},
    {"NeverScheduled",
     sane_counts,
     nullptr,
     nullptr,
     "4:0x50=never",
     "a72MeasureDataAccessEvents",
     {"counts", "counts", "counts", "counts", "never scheduled", "counts"},
     {"true", "true", "true", "true", "null", "true"},
     "link_hop",
     "link_hop: its native data access group will never be scheduled: it does not fit the counters, or something holds "
     "them"},
    // A group goes onto the counters as a whole: members that say they ran
    // while their leader never did ran only in the kernel's undone attempts.
    {"LeaderNeverScheduled",
     sane_counts,
     nullptr,
     nullptr,
     "4:0x8=never",
     "a72MeasureDataAccessEvents",
     {"never scheduled", "never scheduled", "never scheduled", "never scheduled", "never scheduled", "never scheduled"},
     {"null", "null", "null", "null", "null", "null"},
     "stride_scan",
     "stride_scan: its native data access group will never be scheduled: it does not fit the counters, or something "
     "holds them"},
    {"Shared",
     sane_counts,
     nullptr,
     nullptr,
     "4:0x8=50,4:0x11=50,4:0x76=50,4:0x10=50,4:0x12=50,4:0x1b=50",
     "a72MeasureInstructionEvents",
     {"shared", "shared", "shared", "shared", "shared", "shared"},
     {"true", "true", "true", "true", "true", "true"},
     "flip_branch",
     "flip_branch: its native instruction and branch group ran only 50.0% of the time: its counts will be too low"},
    {"MemberRefused",
     sane_counts,
     "4:0x76=ENOENT",
     nullptr,
     nullptr,
     "a72MeasureInstructionEvents",
     {"counts", "counts", "refused", "not opened", "not opened", "not opened"},
     {"true", "true", "null", "null", "null", "null"},
     "grid_instr",
     "grid_instr: its native instruction and branch group will be refused: branch speculated (4:0x76): ENOENT (No such "
     "file or directory)"},
    {"LeaderRefused",
     sane_counts,
     "0:0x1=EACCES",
     nullptr,
     nullptr,
     "peMeasureDataAccessEvents",
     {"refused", "not opened", "not opened", "not opened", "not opened", "not opened"},
     {"null", "null", "null", "null", "null", "null"},
     "grid_generic",
     "grid_generic: its generic data access group will be refused: instructions (0:0x1): EACCES (Permission denied); "
     "its generic instruction group will be refused: instructions (0:0x1): EACCES (Permission denied)"},
    {"InstructionsWrong",
     script_all(2 * loop, 1000),
     nullptr,
     nullptr,
     nullptr,
     "a72MeasureTlbEvents",
     {"counts", "counts", "counts", "counts", "counts", "counts"},
     {"true", "true", "true", "true", "true", "true"},
     "grid_memory",
     "grid_memory: its native data access group counted " + std::to_string(2 * loop) +
         " instructions where the loop has " + std::to_string(loop) + "; its native TLB group counted " +
         std::to_string(2 * loop) + " instructions where the loop has " + std::to_string(loop)},
    // So far off that the difference times 100 is beyond a signed 64-bit.
    {"InstructionsFarTooMany",
     script_all(100000000000000000, 1000),
     nullptr,
     nullptr,
     nullptr,
     "a72MeasureInstructionEvents",
     {"counts", "counts", "counts", "counts", "counts", "counts"},
     {"true", "true", "true", "true", "true", "true"},
     "flip_branch",
     "flip_branch: its native instruction and branch group counted 100000000000000000 instructions where the loop "
     "has " +
         std::to_string(loop)},
    {"EnableFails",
     sane_counts,
     nullptr,
     "enable=EIO",
     nullptr,
     "a72MeasureInstructionEvents",
     {"not read", "not read", "not read", "not read", "not read", "not read"},
     {"null", "null", "null", "null", "null", "null"},
     "grid_instr",
     "grid_instr: its native instruction and branch group could not be read: instructions retired, CPU cycles, branch "
     "speculated, branch mispredicted, branch predicted, instructions speculated"},
    {"ReadFails",
     sane_counts,
     nullptr,
     "read=EIO",
     nullptr,
     "a72MeasureTlbEvents",
     {"not read", "not read", "not read", "not read", "not read", "not read"},
     {"null", "null", "null", "null", "null", "null"},
     "busy_sum",
     "busy_sum: opens no counters"},
};

class CounterCheckState : public testing::TestWithParam<StateCase> {};

TEST_P(CounterCheckState, GivesTheEventsAndTheProgramTheirVerdicts)
{
    const StateCase &c = GetParam();
    StandInSettings settings;
    settings.counts = c.counts.c_str();
    settings.refuse = c.refuse;
    settings.fail = c.fail;
    settings.schedule = c.schedule;
    ChildRun run = run_check(settings, true);
    json check = parse(run);
    EXPECT_EQ(verdicts_of(check, c.function), c.verdicts) << run.out;
    std::string lists = trusted_lists();
    if (lists.empty()) {
        EXPECT_EQ(implemented_of(check, c.function), c.implemented) << run.out;
    }
    EXPECT_EQ(program_of(check, c.program)["verdict"], c.line);
    // Every state here leaves some program unable to count.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(check["exit_status"], 1);

    // The text says the same, a line per event and per program.
    ChildRun text = run_check(settings, false);
    EXPECT_EQ(text.status, 1);
    for (const json &recipe : check["recipes"])
        for (const json &event : recipe["events"]) {
            char selector[32];
            snprintf(
                selector, sizeof selector, "%u:0x%x", event["type"].get<unsigned>(), event["config"].get<unsigned>());
            std::string line = "  " + event["name"].get<std::string>() + " (" + selector +
                               "): " + event["text"].get<std::string>() + "\n";
            EXPECT_NE(text.out.find(line), std::string::npos) << line;
        }
    EXPECT_NE(text.out.find("\nPrograms\n"), std::string::npos);
    EXPECT_NE(text.out.find("\n  " + c.line + "\n"), std::string::npos) << text.out;
    if (!lists.empty())
        GTEST_SKIP() << "what is implemented is not checked: this machine's PMU lists (" << lists
                     << ") tell of the raw events too";
}

// Cycles, which the loop cannot run without, read 0 where instructions
// count: not implemented. A refill reading 0 may be the truth.
TEST(CounterCheck, ACountedZeroIsNotImplementedOnlyWhereTheLoopMustProduceIt)
{
    std::string lists = trusted_lists();
    if (!lists.empty()) GTEST_SKIP() << "this machine's PMU lists (" << lists << ") tell of the raw events too";
    std::string counts = script_all(loop, 1000) + "0:0x0=0,4:0x11=0,4:0x3=0";
    ChildRun run = run_check({counts.c_str()}, true);
    json check = parse(run);
    const std::string cycles_because = "the check's loop, which takes cycles, must produce it and it counted 0";
    auto is_cycles = [](unsigned type, unsigned config) {
        return (type == 0 && config == 0x0) || (type == 4 && config == 0x11);
    };
    auto is_refill = [](unsigned type, unsigned config) { return type == 4 && config == 0x3; };
    int cycles = 0, refills = 0;
    for (const json &recipe : check["recipes"])
        for (const json &event : recipe["events"]) {
            unsigned type = event["type"], config = event["config"];
            if (is_cycles(type, config)) {
                cycles++;
                EXPECT_EQ(event["verdict"], "counted nothing");
                EXPECT_EQ(event["implemented"], false) << event.dump();
                EXPECT_EQ(event["not_implemented_because"], cycles_because);
                EXPECT_EQ(event["text"], "opened but counted nothing: not implemented here (" + cycles_because + ")");
            } else if (is_refill(type, config)) {
                refills++;
                EXPECT_EQ(event["verdict"], "counted nothing");
                EXPECT_TRUE(event["implemented"].is_null()) << event.dump();
                EXPECT_FALSE(event.contains("not_implemented_because"));
                EXPECT_EQ(event["text"], "opened but counted nothing (the PMU may not implement it here)");
            } else
                EXPECT_EQ(event["implemented"], true) << event.dump();
        }
    // Each such event of the recipes' own tables has its verdict: none is
    // left out.
    int listed_cycles = 0, listed_refills = 0;
    for (const RecipeMeasure &m : recipe_measures)
        for (const peRecipeEvent &event : m.recipe->events) {
            listed_cycles += is_cycles(event.type, event.config);
            listed_refills += is_refill(event.type, event.config);
        }
    EXPECT_GE(listed_cycles, 1);
    EXPECT_GE(listed_refills, 1);
    EXPECT_EQ(cycles, listed_cycles);
    EXPECT_EQ(refills, listed_refills);
    // A program's verdict tells the two apart as the events' lines do.
    EXPECT_EQ(program_of(check, "link_hop")["verdict"],
              "link_hop: its native data access group will read 0 for CPU cycles: not implemented here; and for L1 "
              "D-cache miss: the PMU may not implement them here");
    EXPECT_FALSE(program_of(check, "link_hop")["ready"]);
    EXPECT_EQ(run.status, 1);

    ChildRun text = run_check({counts.c_str()}, false);
    EXPECT_NE(text.out.find("\n  CPU cycles (4:0x11): opened but counted nothing: not implemented here (" +
                            cycles_because + ")\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(
        text.out.find("\n  L1 D-cache miss (4:0x3): opened but counted nothing (the PMU may not implement it here)\n"),
        std::string::npos)
        << text.out;
}

// The transparent-huge-page setting is this machine's, null where its
// files are absent, in the JSON and the text alike.
TEST(CounterCheck, TransparentHugePagesAreThisMachines)
{
    const std::string thp = "/sys/kernel/mm/transparent_hugepage/";
    std::string choice = check_thp_choice(read_file(thp + "enabled"));
    int zero_page = check_thp_zero_page(read_file(thp + "use_zero_page"));
    json machine = parse(run_check({sane_counts.c_str()}, true))["machine"];
    EXPECT_EQ(machine["transparent_hugepage"], choice.empty() ? json() : json(choice));
    EXPECT_EQ(machine["thp_use_zero_page"], zero_page < 0 ? json() : json(zero_page == 1));
    std::string walk = check_describe_thp_walk(choice, zero_page);
    EXPECT_EQ(machine["thp_stride_scan"], walk);
    ChildRun text = run_check({sane_counts.c_str()}, false);
    size_t programs = text.out.find("\nPrograms\n");
    size_t line = text.out.find("\n  THP for stride_scan: " + walk + "\n");
    EXPECT_LT(line, programs) << text.out;
    EXPECT_NE(text.out.find("\n  transparent huge pages: " + (choice.empty() ? std::string("none told") : choice)),
              std::string::npos)
        << text.out;
}
// Each device's list is the events folder's, or null without one.
TEST(CounterCheck, PmuDevicesCarryTheirEventLists)
{
    json check = parse(run_check({sane_counts.c_str()}, true));
    std::vector<PmuDevice> devices = check_read_pmu_devices("/sys/bus/event_source/devices");
    const json &listed = check["machine"]["pmu_devices"];
    ASSERT_EQ(listed.size(), devices.size()) << listed.dump(1);
    for (size_t d = 0; d < devices.size(); d++) {
        EXPECT_EQ(listed[d]["name"], devices[d].name);
        json events = nullptr;
        if (devices[d].lists_events) {
            events = json::array();
            for (const PmuEvent &event : devices[d].events)
                events.push_back({{"name", event.name}, {"config", event.config}});
        }
        EXPECT_EQ(listed[d]["events"], events) << devices[d].name;
    }
}

INSTANTIATE_TEST_SUITE_P(States, CounterCheckState, testing::ValuesIn(state_cases), row_name<StateCase>);

TEST(CounterCheck, SharedGroupShowsItsFraction)
{
    StandInSettings settings;
    settings.counts = sane_counts.c_str();
    // The TLB group shared as a whole; in the generic data access group
    // only its last member, L2 cache miss, which no other recipe opens.
    settings.schedule = "4:0x8=25,4:0x4=25,4:0x5=25,4:0x4c=25,4:0x4d=25,4:0x2=25,3:0x10002=30";
    json check = parse(run_check(settings, true));
    const json &leader = recipe_of(check, "a72MeasureTlbEvents")["events"][0];
    EXPECT_EQ(leader["verdict"], "shared");
    EXPECT_NEAR(leader["running_fraction"].get<double>(), 0.25, 0.001);
    EXPECT_NE(leader["text"].get<std::string>().find("shared: ran 25.0% of the window"), std::string::npos)
        << leader["text"];
    // A program is told the least share its group's events got.
    EXPECT_EQ(program_of(check, "grid_generic")["verdict"],
              "grid_generic: its generic data access group ran only 30.0% of the time: its counts will be too low");
    EXPECT_EQ(program_of(check, "grid_memory")["verdict"],
              "grid_memory: its native data access group ran only 25.0% of the time: its counts will be too low; its "
              "native TLB group ran only 25.0% of the time: its counts will be too low");
}

// A count so far off that the difference times 100 is beyond a signed
// 64-bit is not sane, and its line says by how much it is off.
TEST(CounterCheck, AWildlyWrongInstructionCountIsNotSane)
{
    std::string counts = script_all(100000000000000000, 1000);
    json check = parse(run_check({counts.c_str()}, true));
    const json &leader = recipe_of(check, "a72MeasureTlbEvents")["events"][0];
    EXPECT_FALSE(leader["sane"]) << leader.dump();
    EXPECT_EQ(leader["text"],
              "counts: 100000000000000000; the loop has " + std::to_string(loop) + " instructions, +" +
                  std::to_string(100000000000000000 - loop) + ": not sane (more than 1% off)");
    EXPECT_FALSE(recipe_of(check, "a72MeasureTlbEvents")["ready"]);
}

// A read that gives fewer bytes than the count and its two times is told
// as what it was, with the bytes it gave, not as an error of the system.
TEST(CounterCheck, AShortReadSaysHowManyBytesCame)
{
    StandInSettings settings;
    settings.counts = sane_counts.c_str();
    settings.fail = "read=short";
    ChildRun run = run_check(settings, true);
    json check = parse(run);
    for (const json &recipe : check["recipes"])
        for (const json &event : recipe["events"]) {
            EXPECT_EQ(event["verdict"], "not read") << event.dump();
            EXPECT_EQ(event["text"], "not read: a short read of 4 bytes, where its count and two times take 24")
                << event.dump();
            EXPECT_EQ(event["error"], "a short read of 4 bytes") << event.dump();
            EXPECT_EQ(event.value("errno", json("absent")), nullptr) << event.dump();
            EXPECT_EQ(event.value("read_bytes", json("absent")), 4) << event.dump();
        }
    ChildRun text = run_check(settings, false);
    EXPECT_NE(text.out.find("  instructions retired (4:0x8): not read: a short read of 4 bytes, where its count and "
                            "two times take 24\n"),
              std::string::npos)
        << text.out;
}

// A processor name of bytes that are not UTF-8, as a firmware may give
// one: the text keeps the bytes, the JSON is valid, with U+FFFD in their
// place, and standard error says so.
TEST(CounterCheck, BytesThatAreNotUtf8GiveValidJson)
{
    std::string cpuinfo = temp_path("cpuinfo");
    std::ofstream(cpuinfo) << "processor\t: 0\nmodel name\t: Core \xff\xfe of \xc3\xa9t\xc3\n";
    ChildRun run = run_check({sane_counts.c_str()}, true, cpuinfo.c_str());
    EXPECT_LT(run.status, 2) << run.err;
    json check = parse(run);
    EXPECT_EQ(check["machine"]["processor"], "Core \xef\xbf\xbd\xef\xbf\xbd of \xc3\xa9t\xef\xbf\xbd");
    EXPECT_NE(run.err.find("counter_check: bytes that are not UTF-8 replaced by U+FFFD in its JSON\n"),
              std::string::npos)
        << run.err;
    ChildRun text = run_check({sane_counts.c_str()}, false, cpuinfo.c_str());
    EXPECT_NE(text.out.find("\n  processor: Core \xff\xfe of \xc3\xa9t\xc3; "), std::string::npos) << text.out;
    EXPECT_EQ(text.err, "");
    remove(cpuinfo.c_str());
}

TEST(CounterCheck, RefusalCarriesItsErrnoMeaningAndFix)
{
    StandInSettings settings;
    settings.counts = sane_counts.c_str();
    settings.refuse = "4:0x8=ENOSYS";
    json check = parse(run_check(settings, true));
    const json &leader = recipe_of(check, "a72MeasureDataCacheEvents")["events"][0];
    EXPECT_EQ(leader["errno"], "ENOSYS");
    EXPECT_EQ(leader["error"], strerror(ENOSYS));
    EXPECT_NE(leader["meaning"].get<std::string>().find("no perf_event interface"), std::string::npos);
    EXPECT_NE(leader["fix"].get<std::string>().find("board/board.sh"), std::string::npos);
    // The generic recipes open other selectors and still count.
    EXPECT_EQ(program_of(check, "grid_generic")["verdict"], "grid_generic: ready");
}

// A command line and what the check makes of it before measuring anything:
// the first --help or bad word decides, options count only written whole,
// and a refusal names its word before the usage.
struct UsageCase {
    const char *name;
    std::vector<std::string> arguments;
    int status;           // 0: the usage on standard output; 2: on standard error
    const char *refused;  // with 2, the line before the usage, after "counter_check: "
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}

const UsageCase usage_cases[] = {
    {"Help", {"--help"}, 0, ""},
    {"HelpBeforeABadWord", {"--help", "--jsn"}, 0, ""},
    {"JsonThenHelp", {"--json", "--help"}, 0, ""},
    {"Misspelt", {"--jsn"}, 2, "unknown option '--jsn'"},
    {"Bogus", {"--bogus"}, 2, "unknown option '--bogus'"},
    {"Prefix", {"--js"}, 2, "unknown option '--js': options are written whole (--json)"},
    {"WithAValue", {"--json=1"}, 2, "'--json=1': --json takes no value"},
    {"HelpWithAValue", {"--help=x"}, 2, "'--help=x': --help takes no value"},
    {"ShortOption", {"-j"}, 2, "unknown option '-j'"},
    {"Word", {"json"}, 2, "unexpected word 'json'"},
    {"Dash", {"-"}, 2, "unexpected word '-'"},
    {"EndOfOptions", {"--json", "--"}, 2, "unexpected word '--'"},
    {"EndOfOptionsThenAWord", {"--", "--json"}, 2, "unexpected word '--'"},
    {"BadAfterJson", {"--json", "--jsn"}, 2, "unknown option '--jsn'"},
    {"BadBeforeHelp", {"--jsn", "--help"}, 2, "unknown option '--jsn'"},
    {"EventsWithoutSelectors", {"--events"}, 2, "--events needs a list of events"},
    {"EventsJoinedByEquals",
     {"--events=4:0x8"},
     2,
     "'--events=4:0x8': --events takes its value as the next word (--events 4:0x8)"},
    {"EventsPrefix", {"--ev", "4:0x8"}, 2, "unknown option '--ev': options are written whole (--events)"},
    {"EventsTwice", {"--events", "4:0x8", "--events", "0:1"}, 2, "'--events': --events is given once"},
    {"EventsAndList", {"--events", "4:0x8", "--list"}, 2, "'--list': --list does not go with --events"},
    {"ListAndEvents", {"--list", "--events", "4:0x8"}, 2, "'--events': --events does not go with --list"},
    {"ListWithAValue", {"--list=1"}, 2, "'--list=1': --list takes no value"},
    {"ListPrefix", {"--li"}, 2, "unknown option '--li': options are written whole (--list)"},
    {"ListThenAWord", {"--list", "cpu_cycles"}, 2, "unexpected word 'cpu_cycles'"},
    {"EventsThenAWord", {"--events", "4:0x8", "0:1"}, 2, "unexpected word '0:1'"},
    // A value forgotten: the usage asked for.
    {"HelpWhereTheEventsGo", {"--events", "--help"}, 0, ""},
    {"ListThenHelp", {"--list", "--help"}, 0, ""},
};

class CounterCheckUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(CounterCheckUsage, GoesToItsStreamWithItsStatus)
{
    const UsageCase &c = GetParam();
    ChildRun run = run_with_stand_in({}, nullptr, [&] {
        std::vector<std::string> words = {"counter_check"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        exit(counter_check_main(static_cast<int>(words.size()), argv.data()));
    });
    const std::string usage = "usage: counter_check [--json] [--events SELECTORS | --list]\n";
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.status == 0 ? usage : "");
    EXPECT_EQ(run.err, c.status == 0 ? "" : "counter_check: " + std::string(c.refused) + "\n" + usage);
}

INSTANTIATE_TEST_SUITE_P(Options, CounterCheckUsage, testing::ValuesIn(usage_cases), row_name<UsageCase>);

}  // namespace
