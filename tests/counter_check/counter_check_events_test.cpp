// Tests of the check's own events: selectors and names resolved against PMU
// devices laid out as /sys/bus/event_source/devices (tests/counter_check/
// sysfs), and --events and --list run over such a folder under the
// stand-in, which scripts the kernel's answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check_events.h"
#include "check_groups.h"
#include "check_machine.h"
#include "stand_in_support.h"

// Checks how the words given to --events become events to open, and what the program reports once
// they have been counted. The resolving and listing tests call the library's functions directly on
// devices read from a fixture folder. The others go through run_check, which runs
// counter_check_main in a child with counts, refusals and scheduling scripted in StandInSettings,
// and then compare exit status, JSON and text. The JSON run often supplies the expected lines of
// the text run, so the two forms of output are held to each other.
int counter_check_main(int argc, char **argv);

namespace {

using nlohmann::json;

std::string fixture(const char *root)
{
    return std::string(CHECK_SYSFS_FIXTURES) + "/" + root;
}

// A list of events, the fixture it is resolved against, and the events it
// makes (type, config, label), or why it cannot be resolved.
struct ResolveCase {
    const char *name;
    const char *root;
    const char *list;
    std::vector<std::tuple<unsigned, unsigned, std::string>> events;
    std::string why;  // empty when it resolves
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ResolveCase.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ResolveCase &c, std::ostream *os)
{
    *os << c.name;
}

// Both endings start with a space because the rows put them straight after the quoted word. They
// are built at run time, in order of definition within the file, so they must stay above the table
// that joins them to other strings.
const std::string nothing_lists = " is neither a TYPE:CONFIG selector nor an event a PMU device lists";
const std::string bad_selector =
    " is not a TYPE:CONFIG selector: each a number within 32 bits, decimal or hexadecimal after 0x";

// Some rows rest on arithmetic. 4:010 gives config 10, since a leading zero does not mean octal.
// cache-misses gives 0x412e, which is 0x2e in bits 0-7 and 0x41 in bits 8-15. The config of wide,
// 0x1000400c0, has bit 32 set and so cannot be opened. Six events are the most a list may hold, so
// SixEvents and SevenEvents sit on either side of that limit.
const ResolveCase resolve_cases[] = {
    // A selector a recipe opens goes by the recipe's name, one a PMU lists
    // by the list's, any other by none.
    {"RecipeSelector", "armv8", "4:0x8", {{4, 0x8, "instructions retired"}}, ""},
    {"DecimalSelector", "armv8", "4:17", {{4, 0x11, "CPU cycles"}}, ""},
    {"LeadingZeroIsNoOctal", "armv8", "4:010", {{4, 10, ""}}, ""},
    {"UpperCaseHex", "armv8", "0X4:0X1B", {{4, 0x1b, "instructions speculated"}}, ""},
    {"ListedSelector", "armv8", "8:0x3", {{8, 0x3, "armv8_pmuv3/l1d_cache_refill"}}, ""},
    {"UnnamedSelector", "armv8", "4:0x99", {{4, 0x99, ""}}, ""},
    {"WidestConfig", "armv8", "4:0xffffffff", {{4, 0xffffffffu, ""}}, ""},
    {"Name", "armv8", "cpu_cycles", {{8, 0x11, "armv8_pmuv3/cpu_cycles"}}, ""},
    {"NameWithItsPmu", "armv8", "armv8_pmuv3/inst_retired", {{8, 0x8, "armv8_pmuv3/inst_retired"}}, ""},
    {"NameAsPerfSpellsIt", "armv8", "armv8_pmuv3/inst_retired/", {{8, 0x8, "armv8_pmuv3/inst_retired"}}, ""},
    // x86's event field is split: config bits 0-7 and 32-35, umask 8-15.
    {"NameOfSplitFields", "x86", "cache-misses", {{4, 0x412e, "cpu/cache-misses"}}, ""},
    {"Armv7Name", "armv7", "inst_retired", {{8, 0x8, "armv7_cortex_a15/inst_retired"}}, ""},
    {"SeveralInOrder",
     "biglittle",
     "armv8_cortex_a53/cpu_cycles,armv8_cortex_a72/cpu_cycles,l1d_cache,4:0x8",
     {{8, 0x11, "armv8_cortex_a53/cpu_cycles"},
      {9, 0x11, "armv8_cortex_a72/cpu_cycles"},
      {8, 0x4, "armv8_cortex_a53/l1d_cache"},
      {4, 0x8, "instructions retired"}},
     ""},
    {"SixEvents",
     "armv8",
     "4:1,4:2,4:3,4:4,4:5,4:6",
     {{4, 1, ""},
      {4, 2, "L1 ITLB refill"},
      {4, 3, "L1 D-cache miss"},
      {4, 4, "L1 D-cache access"},
      {4, 5, "L1 DTLB refill"},
      {4, 6, ""}},
     ""},
    {"SevenEvents",
     "armv8",
     "4:1,4:2,4:3,4:4,4:5,4:6,4:7",
     {},
     "7 events, where one group as the programs open theirs takes at most 6"},
    {"NameOfSeveralPmus",
     "biglittle",
     "cpu_cycles",
     {},
     "\"cpu_cycles\" is listed by several PMU devices (armv8_cortex_a53, armv8_cortex_a72): name one, as "
     "armv8_cortex_a72/cpu_cycles"},
    {"UnknownName", "armv8", "cycles", {}, "\"cycles\"" + nothing_lists},
    {"NameOfAnotherPmu",
     "armv8",
     "armv8_cortex_a72/cpu_cycles",
     {},
     "\"armv8_cortex_a72/cpu_cycles\" is neither a TYPE:CONFIG selector nor an event the PMU device armv8_cortex_a72 "
     "lists"},
    {"NoListAnywhere",
     "bare",
     "cpu_cycles",
     {},
     "\"cpu_cycles\"" + nothing_lists + " (no PMU device here has an events folder)"},
    {"ConfigBeyond32Bits",
     "x86",
     "wide",
     {},
     "\"wide\": its config, 0x1000400c0, lies beyond the 32 bits the counter library opens"},
    {"SelectorBeyond32Bits", "armv8", "4:0x100000000", {}, "\"4:0x100000000\"" + bad_selector},
    {"NegativeConfig", "armv8", "4:-1", {}, "\"4:-1\"" + bad_selector},
    {"NoConfig", "armv8", "4:", {}, "\"4:\"" + bad_selector},
    {"NoType", "armv8", ":8", {}, "\":8\"" + bad_selector},
    {"BareHexPrefix", "armv8", "4:0x", {}, "\"4:0x\"" + bad_selector},
    {"TwoColons", "armv8", "4:8:1", {}, "\"4:8:1\"" + bad_selector},
    {"Empty", "armv8", "", {}, "an empty event in the list"},
    {"EmptyBetween", "armv8", "4:0x8,,4:0x11", {}, "an empty event in the list"},
    {"TrailingComma", "armv8", "4:0x8,", {}, "an empty event in the list"},
    // The first word that cannot be resolved is the one told.
    {"FirstBadWordTold", "armv8", "4:0x8,nope,4:zz", {}, "\"nope\"" + nothing_lists},
};

class ResolveEvents : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveEvents, GivesTheEventsOrSaysWhichWordIsWrong)
{
    const ResolveCase &c = GetParam();
    std::vector<PmuDevice> devices = check_read_pmu_devices(fixture(c.root));
    // Stops here if the fixture folder gives no devices, since rows that expect an unknown name
    // could otherwise fail for a misleading reason. The bare fixture passes too: it has a device,
    // only no events folder.
    ASSERT_FALSE(devices.empty()) << c.root;
    std::vector<CheckUserEvent> events;
    std::string why;
    bool resolved = check_resolve_events(c.list, devices, events, why);
    // An empty why in the row stands for success, so the next check also demands that a list which
    // resolves leaves no message behind.
    EXPECT_EQ(resolved, c.why.empty());
    EXPECT_EQ(why, c.why);
    // What a failed call leaves in events is not checked.
    if (!resolved) return;
    std::vector<std::tuple<unsigned, unsigned, std::string>> got;
    for (const CheckUserEvent &event : events) {
        got.emplace_back(event.type, event.config, event.label);
        // The label is PMU/NAME exactly where a PMU's list names the event.
        EXPECT_EQ(event.label, event.pmu.empty() ? event.name : event.pmu + "/" + event.name);
    }
    EXPECT_EQ(got, c.events);
}

INSTANTIATE_TEST_SUITE_P(Lists, ResolveEvents, testing::ValuesIn(resolve_cases), row_name<ResolveCase>);

// Every listed event of every device in order, the device's type its
// type; what cannot be opened as the library opens is left out, counted.
TEST(ListedEvents, AreEveryDevicesListInOrder)
{
    // Starts at a value no count can have, so that the 0 expected below must have been written by
    // the call.
    int left_out = -1;
    std::vector<CheckUserEvent> events = check_listed_events(check_read_pmu_devices(fixture("armv8")), left_out);
    std::vector<std::string> labels;
    for (const CheckUserEvent &event : events) {
        EXPECT_EQ(event.type, 8u) << event.label;
        labels.push_back(event.label + "=" + std::to_string(event.config));
    }
    // The labels carry the config in decimal, so 0x10 and 0x11 appear as 16 and 17. The order is
    // that of the names, not of the numbers.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"armv8_pmuv3/br_mis_pred=16",
                                        "armv8_pmuv3/cpu_cycles=17",
                                        "armv8_pmuv3/inst_retired=8",
                                        "armv8_pmuv3/l1d_cache_refill=3"}));
    EXPECT_EQ(left_out, 0);

    // left_out is passed in again holding 0 from the first call, and the 1 expected at the end is
    // the event wide alone.
    events = check_listed_events(check_read_pmu_devices(fixture("x86")), left_out);
    labels.clear();
    for (const CheckUserEvent &event : events) labels.push_back(event.label);
    // power's energy-pkg.scale and .unit are no events; cpu's wide lies beyond 32 bits.
    EXPECT_EQ(labels, (std::vector<std::string>{"cpu/cache-misses", "cpu/mem-loads", "power/energy-pkg"}));
    EXPECT_EQ(left_out, 1);
}

// Only the Arm PMU drivers' devices count the architecture's numbers.
TEST(ListedEvents, ArmPmuTypesAreTheArmDevicesOnly)
{
    // The types expected are the devices' own numbers, which the events resolved by name above
    // carry as well: 8 for the Cortex-A53 device and 9 for the Cortex-A72 one.
    EXPECT_EQ(check_arm_pmu_types(check_read_pmu_devices(fixture("biglittle"))), (std::vector<unsigned>{8, 9}));
    EXPECT_EQ(check_arm_pmu_types(check_read_pmu_devices(fixture("armv7"))), (std::vector<unsigned>{8}));
    EXPECT_EQ(check_arm_pmu_types(check_read_pmu_devices(fixture("x86"))), (std::vector<unsigned>{}));
}

// Runs the check in a child under the stand-in with the PMU devices of a
// fixture and the given words after its name.
ChildRun run_check(const StandInSettings &settings, const char *root, std::vector<std::string> words)
{
    std::string folder = fixture(root);
    // The lambda owns copies of folder and words, and is mutable because argv needs writable
    // characters.
    return run_with_stand_in(settings, nullptr, [folder, words]() mutable {
        // The pointer goes into the lambda's own copy of the string, which stays alive because the
        // lambda ends in exit and never returns.
        check_pmu_devices_folder = folder.c_str();
        // The program's name goes in before any pointer is taken: inserting moves the strings,
        // which would leave earlier pointers into them dangling.
        words.insert(words.begin(), "counter_check");
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(&word[0]);
        // Added after the words, so that argv ends in a null pointer as main's does, while the
        // count passed on, words.size(), leaves it out.
        argv.push_back(nullptr);
        // Hands the program's return value to the parent as the child's exit status, which the
        // tests read as run.status.
        exit(counter_check_main(static_cast<int>(words.size()), argv.data()));
    });
}

json parse(const ChildRun &run)
{
    // The last argument turns exceptions off: output that is no JSON gives a discarded value, and
    // the check below then shows what the child really wrote.
    json parsed = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON:\n" << run.out << run.err;
    return parsed;
}

// The number of instructions in the check's loop, taken from the library so that no row fixes it.
// The table below builds counts and messages from it as the program starts, so it must be defined
// first.
const long long loop = check_loop_instructions();
const std::string cycles_because = "the check's loop, which takes cycles, must produce it and it counted 0";

// The user's events, the kernel's scripted answers, and the verdicts,
// what is known of each event's implementing, and the group's line and
// status.
struct EventsCase {
    const char *name;
    const char *root;
    const char *events;
    std::string counts;
    // The event whose open fails, and the error it fails with, as 4:0x99=EINVAL; null when every
    // open succeeds.
    const char *refuse;
    // How much of the time each event runs, in percent, or never; null leaves the groups
    // undisturbed.
    const char *schedule;
    std::vector<std::string> verdicts;
    // One entry for each event, as JSON text: true, false, or null where nothing is known.
    std::vector<std::string> implemented;
    std::string line;
    int status;
};

void PrintTo(const EventsCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string l1d_missing = "the PMU's list of implemented events (armv8_pmuv3) lacks it";

// A verdict on an event and the group's readiness are separate: InstructionsNotSane counts, but
// twice the loop is 100% off where 1% is allowed, so the status is 1. In MemberRefused the refusal
// ends the opening, and the event after it is never tried. In NeverScheduled only 8:0x8 is
// scripted as never, yet both events get the verdict, because a group is scheduled as a whole.
const EventsCase events_cases[] = {
    {"NamesCount",
     "armv8",
     "inst_retired,cpu_cycles,l1d_cache_refill",
     "8:0x8=" + std::to_string(loop + 7) + ",8:0x11=90000000,8:0x3=12",
     nullptr,
     nullptr,
     {"counts", "counts", "counts"},
     {"true", "true", "true"},
     "given events: ready",
     0},
    // Its PMU's own type counts the Armv8 numbers, so inst_retired is the
    // loop's instructions, and a count far off is not sane.
    {"InstructionsNotSane",
     "armv8",
     "armv8_pmuv3/inst_retired",
     "8:0x8=" + std::to_string(2 * loop),
     nullptr,
     nullptr,
     {"counts"},
     {"true"},
     "given events: its given events group counted " + std::to_string(2 * loop) + " instructions where the loop has " +
         std::to_string(loop),
     1},
    {"MemberRefused",
     "armv8",
     "4:0x8,4:0x99,8:0x3",
     "4:0x8=" + std::to_string(loop),
     "4:0x99=EINVAL",
     nullptr,
     {"counts", "refused", "not opened"},
     {"true", "null", "null"},
     "given events: its given events group will be refused: 4:0x99: EINVAL (Invalid argument)",
     1},
    // Cycles the loop cannot run without; a raw event the PMU's list lacks.
    {"CountedNothing",
     "armv8",
     "8:0x11,4:0x20,8:0x3",
     "",
     nullptr,
     nullptr,
     {"counted nothing", "counted nothing", "counted nothing"},
     {"false", "false", "null"},
     "given events: its given events group will read 0 for armv8_pmuv3/cpu_cycles, 4:0x20: not implemented here; "
     "and for armv8_pmuv3/l1d_cache_refill: the PMU may not implement them here",
     1},
    {"Shared",
     "armv8",
     "cpu_cycles,inst_retired",
     "8:0x11=1000,8:0x8=" + std::to_string(loop),
     nullptr,
     "8:0x11=40,8:0x8=40",
     {"shared", "shared"},
     {"true", "true"},
     "given events: its given events group ran only 40.0% of the time: its counts will be too low",
     1},
    {"NeverScheduled",
     "armv7",
     "armv7_cortex_a15/inst_retired,cpu_cycles",
     "8:0x8=1000,8:0x11=1000",
     nullptr,
     "8:0x8=never",
     {"never scheduled", "never scheduled"},
     {"null", "null"},
     "given events: its given events group will never be scheduled: it does not fit the counters, or something holds "
     "them",
     1},
};

class CheckEvents : public testing::TestWithParam<EventsCase> {};

TEST_P(CheckEvents, GivesTheGroupsEventsTheirVerdicts)
{
    const EventsCase &c = GetParam();
    StandInSettings settings;
    // The settings hold plain pointers into the row, which outlives both runs because the table is
    // static.
    settings.counts = c.counts.c_str();
    settings.refuse = c.refuse;
    settings.schedule = c.schedule;
    ChildRun run = run_check(settings, c.root, {"--json", "--events", c.events});
    json check = parse(run);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(check["exit_status"], c.status);
    // Ready must mean exactly status 0, so a script may rely on either.
    EXPECT_EQ(check["ready"], c.status == 0);
    EXPECT_EQ(check["verdict"], c.line);
    std::vector<std::string> verdicts, implemented;
    for (const json &event : check["events"]) {
        verdicts.push_back(event["verdict"]);
        // dump turns the three possible values into text, because a null could not be read as a
        // bool.
        implemented.push_back(event["implemented"].dump());
    }
    EXPECT_EQ(verdicts, c.verdicts) << run.out;
    EXPECT_EQ(implemented, c.implemented) << run.out;
    // An instructions event carries the loop's instructions and its sanity.
    for (const json &event : check["events"])
        if (event["config"] == 8 && event["verdict"] == "counts") {
            EXPECT_EQ(event["loop_instructions"], loop);
            // Expects what the library's own tolerance function says of the count, so this holds
            // for the row that is far off as well as for the sane ones.
            EXPECT_EQ(event["sane"], check_within_tolerance(event["count"], loop) != 0);
        }

    // The text has the same lines, and the verdict last.
    ChildRun text = run_check(settings, c.root, {"--events", c.events});
    EXPECT_EQ(text.status, c.status);
    EXPECT_NE(text.out.find("\ngiven events group (--events)\n"), std::string::npos) << text.out;
    for (const json &event : check["events"]) {
        char selector[32];
        snprintf(selector, sizeof selector, "%u:0x%x", event["type"].get<unsigned>(), event["config"].get<unsigned>());
        // Rebuilds the label from its parts: empty without a name, the bare name when no PMU lists
        // the event, and PMU/NAME otherwise.
        std::string label = event["name"].is_null()
                                ? ""
                                : (event["pmu"].is_null() ? "" : event["pmu"].get<std::string>() + "/") +
                                      event["name"].get<std::string>();
        // An event with a label shows its selector in brackets, as in "instructions retired
        // (4:0x8)" or "armv8_pmuv3/cpu_cycles (8:0x11)"; one without shows the selector alone, as
        // 4:0x99.
        std::string line = "  " + (label.empty() ? std::string(selector) : label + " (" + selector + ")") + ": " +
                           event["text"].get<std::string>() + "\n";
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    }
    // Compares everything from the heading to the end of the output, so nothing may follow the
    // verdict.
    EXPECT_EQ(text.out.substr(text.out.find("\nVerdict\n")), "\nVerdict\n  " + c.line + "\n");
}

INSTANTIATE_TEST_SUITE_P(States, CheckEvents, testing::ValuesIn(events_cases), row_name<EventsCase>);

TEST(CheckEvents, TheKnownReasonsAreSaid)
{
    // No counts are scripted, so both events open and read 0, but for different reasons. The PMU
    // lists cpu_cycles, so only the loop, which must take cycles, can show it missing; 4:0x20 is
    // missing because the list lacks it.
    ChildRun run = run_check({}, "armv8", {"--json", "--events", "cpu_cycles,4:0x20"});
    json check = parse(run);
    EXPECT_EQ(check["events"][0]["not_implemented_because"], cycles_because);
    EXPECT_EQ(check["events"][0]["text"], "opened but counted nothing: not implemented here (" + cycles_because + ")");
    EXPECT_EQ(check["events"][1]["not_implemented_because"], l1d_missing);
    EXPECT_EQ(check["events"][0]["name"], "cpu_cycles");
    EXPECT_EQ(check["events"][0]["pmu"], "armv8_pmuv3");
    // A raw selector that neither a recipe nor a PMU's list names has null for both fields, not an
    // empty string.
    EXPECT_EQ(check["events"][1]["name"], nullptr);
    EXPECT_EQ(check["events"][1]["pmu"], nullptr);
}

// A list that cannot be resolved is bad usage, told in one line, before
// anything is measured.
TEST(CheckEvents, AnUnresolvedWordIsBadUsage)
{
    std::string log = temp_path("events.log");
    StandInSettings settings;
    settings.log = log.c_str();
    // The first word is good and the second is listed by two devices; one bad word rejects the
    // whole list.
    ChildRun run = run_check(settings, "biglittle", {"--json", "--events", "4:0x8,cpu_cycles"});
    EXPECT_EQ(run.status, 2);
    // Even with --json nothing goes to standard output, so a reader of the JSON must look at the
    // status first.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "counter_check: --events: \"cpu_cycles\" is listed by several PMU devices (armv8_cortex_a53, "
              "armv8_cortex_a72): name one, as armv8_cortex_a72/cpu_cycles\n");
    // The log holds no open at all, which shows that the words are resolved before any counter is
    // touched.
    EXPECT_TRUE(of_kind(take_log(log), "open").empty());
}

// Each listed event alone: the refused one spoils no other, cycles that
// read 0 are known not implemented, inst_retired is the loop's.
TEST(CheckList, GivesEveryListedEventItsOwnVerdict)
{
    StandInSettings settings;
    // Kept in a variable because the settings store only a pointer to it, and the text run further
    // down uses them again.
    std::string counts = "8:0x8=" + std::to_string(loop + 3) + ",8:0x3=70";
    settings.counts = counts.c_str();
    // Refuses br_mis_pred, the first event of the list. In one group this would leave the later
    // events unopened; here they must still be counted.
    settings.refuse = "8:0x10=ENOENT";
    ChildRun run = run_check(settings, "armv8", {"--list", "--json"});
    // A refused event and one that read 0 do not change the status: --list reports on events and
    // does not judge readiness.
    EXPECT_EQ(run.status, 0) << run.err;
    json check = parse(run);
    EXPECT_EQ(check["exit_status"], 0);
    EXPECT_EQ(check["left_out"], 0);
    std::vector<std::string> got;
    for (const json &event : check["pmu_events"])
        got.push_back(event["pmu"].get<std::string>() + "/" + event["name"].get<std::string>() + " " +
                      event["verdict"].get<std::string>() + " " + event["implemented"].dump());
    EXPECT_EQ(got,
              (std::vector<std::string>{"armv8_pmuv3/br_mis_pred refused null",
                                        "armv8_pmuv3/cpu_cycles counted nothing false",
                                        "armv8_pmuv3/inst_retired counts true",
                                        "armv8_pmuv3/l1d_cache_refill counts true"}));
    // Position 2 in the list's order is inst_retired, scripted 3 above the loop's count and so
    // well within the 1% allowed.
    const json &instructions = check["pmu_events"][2];
    EXPECT_EQ(instructions["loop_instructions"], loop);
    EXPECT_EQ(instructions["sane"], true);

    ChildRun text = run_check(settings, "armv8", {"--list"});
    EXPECT_EQ(text.status, 0);
    // Takes everything from the heading on, so the comparison below also shows that the list ends
    // the output.
    std::string list = text.out.substr(text.out.find("\nPMU events, each counted alone\n"));
    EXPECT_EQ(list,
              "\nPMU events, each counted alone\n"
              "  armv8_pmuv3/br_mis_pred (8:0x10): " +
                  check["pmu_events"][0]["text"].get<std::string>() +
                  "\n"
                  "  armv8_pmuv3/cpu_cycles (8:0x11): opened but counted nothing: not implemented here (" +
                  cycles_because +
                  ")\n"
                  "  armv8_pmuv3/inst_retired (8:0x8): counts: " +
                  std::to_string(loop + 3) + "; the loop has " + std::to_string(loop) +
                  " instructions, +3: sane (within 1%)\n"
                  "  armv8_pmuv3/l1d_cache_refill (8:0x3): counts: 70\n");
    EXPECT_EQ(check["pmu_events"][0]["errno"], "ENOENT");
}

// Each event in a group of its own: four opens, each a leader.
TEST(CheckList, OpensEachEventAsALeader)
{
    std::string log = temp_path("list.log");
    StandInSettings settings;
    settings.log = log.c_str();
    ChildRun run = run_check(settings, "armv8", {"--list", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Request> opens = of_kind(take_log(log), "open");
    // No counts are scripted here, so each event reads 0; only the number of opens and their form
    // matter.
    ASSERT_EQ(opens.size(), 4u);
    // A group descriptor of -1 is how perf_event_open is asked to start a new group; a member
    // would carry its leader's descriptor.
    for (const Request &open : opens) EXPECT_EQ(num(open, "group"), -1) << text(open, "attr");
}

TEST(CheckList, SaysWhereNoDeviceListsItsEvents)
{
    // The device here has no events folder, so the section says so and names the pattern it
    // searched, and the status is still 0.
    ChildRun run = run_check({}, "bare", {"--list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(run.out.find("\nPMU events")),
              "\nPMU events, each counted alone\n  none: no PMU device here has an events folder (" + fixture("bare") +
                  "/*/events)\n");
    json check = parse(run_check({}, "x86", {"--list", "--json"}));
    // The event beyond 32 bits is counted here and missing from the three listed, so a reader can
    // tell that the list is incomplete.
    EXPECT_EQ(check["left_out"], 1);
    EXPECT_EQ(check["pmu_events"].size(), 3u);
}

}  // namespace
