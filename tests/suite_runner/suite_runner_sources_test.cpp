// Judging a run's figures: a table of reports with the watch's record, the
// program's standard error and the events known missing, and the
// provenance each figure must get; the watch's record read back, and the
// missing events taken from the check's JSON and the board's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pe_cortex_a72.h"
#include "pe_recipes.h"
#include "runner_reports.h"
#include "runner_sources.h"
#include "test_support.h"

namespace {

const Provenance whole = PROVENANCE_WHOLE, shared = PROVENANCE_SHARED, missing = PROVENANCE_NOT_IMPLEMENTED,
                 never = PROVENANCE_NOT_COUNTED, failed = PROVENANCE_READ_FAILED, none = PROVENANCE_NO_VALUE,
                 unknown = PROVENANCE_TIMES_UNKNOWN;

// link_hop's report: its settings and clock, then the native data-access
// recipe's lines with these counts and the ratios they give; a metric
// whose divisor is 0 prints -1.
std::string data_access_report(const long long counts[PE_RECIPE_EVENTS], const char *banner = nullptr)
{
    std::string report = "Number of list elements: 32\nClock() time:     0.098 sec (0.000001 resolution)\n";
    if (banner)
        report += std::string("*************************************\n") + banner +
                  "\n*************************************\n";
    const peRecipe &recipe = a72DataAccessRecipe;
    for (int n = 0; n < recipe.reportLines; n++) {
        const peReportLine &line = recipe.report[n];
        char text[128];
        if (line.kind == PE_COUNT)
            snprintf(text, sizeof text, line.format, counts[line.first]);
        else
            snprintf(text,
                     sizeof text,
                     line.format,
                     line.kind == PE_RATIO ? peEventRatio(counts[line.first], counts[line.second])
                                           : peEventPTI(counts[line.first], counts[line.second]));
        report += text;
    }
    return report;
}

// The watch's lines for the recipe's group number group: a window of 1 ms
// enabled, each counter running percent of it.
std::string watch_lines(int group, int percent)
{
    std::string lines;
    for (int k = 0; k < PE_RECIPE_EVENTS; k++) {
        const peRecipeEvent &event = a72DataAccessRecipe.events[k];
        char line[160];
        snprintf(line,
                 sizeof line,
                 "window %d.1 counter %d type %u config 0x%x enabled 1000000 running %d pid 7\n",
                 group,
                 k,
                 event.type,
                 event.config,
                 percent * 10000);
        lines += line;
    }
    return lines;
}

const char read_error[] = "peReadCount: Input/output error\nError when reading event count 2\n";

struct SourceCase {
    const char *name;
    long long counts[PE_RECIPE_EVENTS];
    int percent;  // the group's running share of its window; -1: the watch recorded nothing
    const char *errors;
    const char *watch_extra;
    std::vector<int> missing;                    // events of the recipe known missing here
    std::map<std::string, Provenance> expected;  // the counts and ratios not listed are measurements
    double share;                                // of the counts and ratios that are measurements
};

void PrintTo(const SourceCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every count and ratio of the recipe's report with one provenance.
std::map<std::string, Provenance> every_line(Provenance provenance)
{
    std::map<std::string, Provenance> lines;
    for (int n = 0; n < a72DataAccessRecipe.reportLines; n++) {
        std::string label = a72DataAccessRecipe.report[n].format;
        label = label.substr(0, label.find(':'));
        lines[label] = provenance;
    }
    return lines;
}

const long long counted[PE_RECIPE_EVENTS] = {5000, 4000, 1000, 250, 100, 10};

const SourceCase source_cases[] = {
    {"Whole", {5000, 4000, 1000, 250, 100, 10}, 100, "", "", {}, {}, 1},
    {"Shared", {5000, 4000, 1000, 250, 100, 10}, 40, "", "", {}, {}, 0.4},
    // Every count and ratio of a group that never ran; the settings and the
    // clock stay as printed.
    {"NeverRan", {0, 0, 0, 0, 0, 0}, 0, "", "", {}, every_line(never), -1},
    // Instructions that read 0 while the group ran say it counted nothing.
    {"NoInstructions", {0, 4000, 1000, 250, 100, 10}, 100, "", "", {}, every_line(never), -1},
    {"NoRecord", {5000, 4000, 1000, 250, 100, 10}, -1, "", "", {}, every_line(unknown), -1},
    // The read of event 2 failed: its count and the metrics that read it.
    {"ReadFailed",
     {5000, 4000, 0, 250, 100, 10},
     100,
     read_error,
     "read-failed 1 counter 2 errno EIO\n",
     {},
     {{"L1 D-cache reads", failed}, {"L1 D-cache reads (PTI)", failed}, {"L1 D-cache miss ratio", failed}},
     1},
    // The same told by the program alone: the watch saw a short read.
    {"ReadFailedWithoutTheWatchsWord",
     {5000, 4000, 0, 250, 100, 10},
     100,
     read_error,
     "",
     {},
     {{"L1 D-cache reads", failed}, {"L1 D-cache reads (PTI)", failed}, {"L1 D-cache miss ratio", failed}},
     1},
    // The instructions' read failed: not taken for a group that never ran.
    {"InstructionsReadFailed",
     {0, 4000, 1000, 250, 100, 10},
     100,
     "peReadCount: Input/output error\nError when reading event count 0\n",
     "read-failed 1 counter 0 errno EIO\n",
     {},
     {{"Instructions", failed},
      {"Instructions per cycle", failed},
      {"L1 D-cache reads (PTI)", failed},
      {"L2 cache reads (PTI)", failed}},
     1},
    // L1 misses not implemented here: the count and its ratio; a miss
    // count of 0 elsewhere is a count.
    {"NotImplemented",
     {5000, 4000, 1000, 0, 100, 0},
     100,
     "",
     "",
     {3},
     {{"L1 D-cache misses", missing}, {"L1 D-cache miss ratio", missing}},
     1},
    // Nothing to divide by: L2 reads counted 0, so the L2 miss ratio has
    // no value; the reads per 1000 instructions are 0, a value.
    {"ZeroDivisor", {5000, 4000, 1000, 250, 0, 0}, 100, "", "", {}, {{"L2 cache miss ratio", none}}, 1},
    // A machine that counts no instructions: its other counts still count.
    {"InstructionsMissing",
     {0, 4000, 1000, 0, 100, 10},
     100,
     "",
     "",
     {0},
     {{"Instructions", missing},
      {"Instructions per cycle", missing},
      {"L1 D-cache reads (PTI)", missing},
      {"L2 cache reads (PTI)", missing}},
     1},
};

class Sources : public testing::TestWithParam<SourceCase> {};

TEST_P(Sources, GiveEveryFigureItsProvenance)
{
    const SourceCase &c = GetParam();
    ParsedReport report = parse_report(data_access_report(c.counts));
    ASSERT_EQ(report.error, "");
    WatchRecord watch;
    std::string error;
    std::string lines = (c.percent >= 0 ? watch_lines(1, c.percent) : "") + c.watch_extra;
    ASSERT_TRUE(runner_read_watch(lines, watch, error)) << error;
    MissingEvents events;
    for (int k : c.missing) events[{a72DataAccessRecipe.function, k}] = "not here";
    runner_judge_figures(report.figures, c.errors, c.percent >= 0 || *c.watch_extra ? &watch : nullptr, events);
    for (const Figure &figure : report.figures) {
        SCOPED_TRACE(figure.label);
        // A count or ratio not listed is a measurement, shared if its
        // window was; the program's own lines are whole.
        bool counter = figure.kind == FIGURE_COUNT || figure.kind == FIGURE_RATIO;
        auto expected = c.expected.find(figure.label);
        Provenance provenance = expected != c.expected.end() ? expected->second
                                : counter && c.share < 1     ? shared
                                                             : whole;
        EXPECT_EQ(runner_provenance_name(figure.provenance), std::string(runner_provenance_name(provenance)));
        if (!runner_is_measurement(provenance)) {
            EXPECT_NE(figure.reason, "");
        } else {
            EXPECT_EQ(figure.share, counter ? c.share : -1);
        }
        if (provenance == failed) {
            EXPECT_NE(figure.reason.find("Error when reading event count"), std::string::npos);
        }
        if (provenance == missing) {
            EXPECT_EQ(figure.reason, "not here");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sources, testing::ValuesIn(source_cases), row_name<SourceCase>);

// Two reports under banners, as the matrix programs print them: the watch
// tells which group's read failed, so the other report keeps its counts.
TEST(Sources, AFailedReadBelongsToTheGroupTheWatchNames)
{
    std::string text = data_access_report(counted, "First") + data_access_report(counted, "Second");
    ParsedReport report = parse_report(text);
    ASSERT_EQ(report.error, "");
    WatchRecord watch;
    std::string error;
    ASSERT_TRUE(runner_read_watch(
        watch_lines(1, 100) + watch_lines(2, 100) + "read-failed 2 counter 2 errno EIO\n", watch, error))
        << error;
    runner_judge_figures(report.figures, read_error, &watch, {});
    int failures = 0;
    for (const Figure &figure : report.figures) {
        if (figure.label != "L1 D-cache reads") continue;
        EXPECT_EQ(figure.provenance, figure.section == "Second" ? failed : whole) << figure.section;
        failures += figure.provenance == failed;
    }
    EXPECT_EQ(failures, 1);
}

// A record whose counters are not the recipe's events is no record of its
// window.
TEST(Sources, ARecordOfOtherEventsIsNoRecordOfTheWindow)
{
    ParsedReport report = parse_report(data_access_report(counted));
    WatchRecord watch;
    std::string error;
    std::string lines = watch_lines(1, 100);
    lines.replace(lines.find("config 0x11"), 11, "config 0x12");
    ASSERT_TRUE(runner_read_watch(lines, watch, error)) << error;
    runner_judge_figures(report.figures, "", &watch, {});
    for (const Figure &figure : report.figures)
        if (figure.kind == FIGURE_COUNT) {
            EXPECT_EQ(figure.provenance, unknown) << figure.label;
        }
}

TEST(WatchRecord, AnUnknownLineIsAnErrorThatNamesIt)
{
    WatchRecord watch;
    std::string error;
    EXPECT_FALSE(runner_read_watch(watch_lines(1, 100) + "window 1.1 counter 0\n", watch, error));
    EXPECT_EQ(error, "line 7 of the watch's record: it is in no known format: \"window 1.1 counter 0\"");
    EXPECT_TRUE(runner_read_watch("", watch, error));
    EXPECT_TRUE(watch.counters.empty());
}

// A damaged record is no record: the error names its line, and the run's
// figures get no times from it.
struct DamagedRecord {
    const char *name;
    std::string text;
    const char *error;
};

std::string with_replaced(std::string text, const std::string &from, const std::string &to)
{
    return text.replace(text.find(from), from.size(), to);
}

TEST(WatchRecord, ADamagedRecordIsAnErrorThatNamesItsLine)
{
    std::string complete = watch_lines(1, 100);
    const DamagedRecord cases[] = {
        {"RunningAboveEnabled",
         with_replaced(complete,
                       "counter 2 type 4 config 0x4 enabled 1000000 running 1000000",
                       "counter 2 type 4 config 0x4 enabled 1000000 running 1000001"),
         "line 3 of the watch's record: its running time is above its enabled time: "},
        {"CutMidNumber",
         complete.substr(0, complete.size() - 1),
         "line 6 of the watch's record: it is cut short (no newline): \"window 1.1 counter 5 type 4 config 0x52 "
         "enabled 1000000 running 1000000 pid 7\""},
        {"CutMidLine",
         complete.substr(0, complete.size() - 10),
         "line 6 of the watch's record: it is cut short (no newline): \"window 1.1 counter 5 type 4 config 0x52 "
         "enabled 1000000 running 1000\""},
        {"WindowRepeated",
         complete + watch_lines(1, 50),
         "line 7 of the watch's record: window 1.1 counter 0 is recorded twice: "},
        {"SecondProcess",
         complete + with_replaced(watch_lines(1, 50), "pid 7", "pid 8"),
         "line 7 of the watch's record: a second process (pid 8) recorded windows beside pid 7: "},
        {"NoProcessId",
         with_replaced(complete, " pid 7\n", "\n"),
         "line 1 of the watch's record: it is in no known format: "},
    };
    for (const DamagedRecord &c : cases) {
        SCOPED_TRACE(c.name);
        WatchRecord watch;
        std::string error;
        EXPECT_FALSE(runner_read_watch(c.text, watch, error));
        EXPECT_EQ(error.substr(0, strlen(c.error)), c.error);
    }
    // The same windows of another group, and complete lines, are read.
    WatchRecord watch;
    std::string error;
    EXPECT_TRUE(runner_read_watch(complete + watch_lines(2, 50), watch, error)) << error;
    EXPECT_EQ(watch.counters.size(), 2u * PE_RECIPE_EVENTS);
}

// A member whose counter never ran counted nothing: its count and the
// ratios that read it are not counted, with no value, while the leader
// and the other members ran.
TEST(Sources, AMemberThatNeverRanIsNotCounted)
{
    ParsedReport report = parse_report(data_access_report(counted));
    WatchRecord watch;
    std::string error;
    std::string lines = with_replaced(
        watch_lines(1, 100), "config 0x11 enabled 1000000 running 1000000", "config 0x11 enabled 1000000 running 0");
    ASSERT_TRUE(runner_read_watch(lines, watch, error)) << error;
    runner_judge_figures(report.figures, "", &watch, {});
    int never_counted = 0;
    for (const Figure &figure : report.figures) {
        if (figure.kind != FIGURE_COUNT && figure.kind != FIGURE_RATIO) continue;
        SCOPED_TRACE(figure.label);
        bool reads_cycles = figure.first_event == 1 || figure.second_event == 1;
        EXPECT_EQ(runner_provenance_name(figure.provenance),
                  std::string(runner_provenance_name(reads_cycles ? never : whole)));
        if (reads_cycles) {
            EXPECT_EQ(figure.share, -1);
            EXPECT_NE(figure.reason.find("never ran"), std::string::npos) << figure.reason;
            never_counted++;
        }
    }
    EXPECT_GT(never_counted, 0);
}

// A watch library the loader could not preload leaves no record: the
// figures' reason names the loader's own line, not a missing record.
TEST(Sources, AWatchLibraryThatCannotBeLoadedIsNamed)
{
    const char loader[] = "ERROR: ld.so: object '/b/tools/libperf_watch.so' from LD_PRELOAD cannot be preloaded "
                          "(invalid ELF header): ignored.";
    ParsedReport report = parse_report(data_access_report(counted));
    WatchRecord watch;
    runner_judge_figures(report.figures, std::string(loader) + "\n", &watch, {});
    for (const Figure &figure : report.figures)
        if (figure.kind == FIGURE_COUNT) {
            EXPECT_EQ(figure.provenance, unknown) << figure.label;
            EXPECT_NE(figure.reason.find("the watch library could not be loaded"), std::string::npos) << figure.reason;
            EXPECT_NE(figure.reason.find(loader), std::string::npos) << figure.reason;
        }
}

// The check's events whose "implemented" is false, with its reason; on the
// emulated board every hardware event but instructions and cycles too,
// the check's own reason first.
TEST(MissingEvents, ComeFromTheCheckAndTheBoardsLimits)
{
    nlohmann::ordered_json preflight = {
        {"recipes",
         {{{"function", "a72MeasureDataAccessEvents"},
           {"events",
            {{{"implemented", true}},
             {{"implemented", false}, {"not_implemented_because", "the check's loop must produce it"}},
             {{"implemented", nullptr}}}}}}}};
    MissingEvents here = runner_missing_events(preflight, false);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(here.at({"a72MeasureDataAccessEvents", 1}), "the check's loop must produce it");

    MissingEvents board = runner_missing_events(preflight, true);
    EXPECT_EQ(board.at({"a72MeasureDataAccessEvents", 1}), "the check's loop must produce it");
    EXPECT_EQ(board.count({"a72MeasureDataAccessEvents", 0}), 0u);  // instructions
    EXPECT_NE(board.at({"a72MeasureDataAccessEvents", 2}).find("only instructions and cycles"), std::string::npos);
    EXPECT_EQ(board.count({"peMeasureDataAccessEvents", 1}), 0u);   // page faults, a software event
    EXPECT_EQ(board.count({"peMeasureInstructionEvents", 1}), 0u);  // the kernel's cycles
    EXPECT_EQ(board.count({"peMeasureInstructionEvents", 2}), 1u);  // the kernel's branches
    EXPECT_TRUE(runner_missing_events(nullptr, false).empty());
}

// The launcher's counts keep what their own times made of them, but for an
// event known missing here, which is not implemented whatever it read; the
// reports' windows around them are judged as ever.
TEST(WholeProcessFigures, AreNotImplementedOnlyWhereTheirEventIsMissing)
{
    const peRecipeEvent &refills = a72DataAccessRecipe.events[1], &leader = a72DataAccessRecipe.events[0];
    struct {
        const peRecipeEvent *event;
        Provenance read_as, judged;
    } cases[] = {{&refills, whole, missing},
                 {&refills, shared, missing},
                 {&refills, never, never},
                 {&leader, whole, whole},
                 {&leader, shared, shared}};
    MissingEvents known = {{{a72DataAccessRecipe.function, 1}, "the PMU counts none here"}};
    for (const auto &c : cases) {
        Figure figure;
        figure.section = whole_section;
        figure.label = c.event->name;
        figure.kind = FIGURE_COUNT;
        figure.text = "12";
        figure.whole = true;
        figure.whole_type = c.event->type;
        figure.whole_config = c.event->config;
        figure.provenance = c.read_as;
        figure.share = c.read_as == shared ? 0.5 : c.read_as == whole ? 1 : -1;
        std::vector<Figure> figures = {figure};
        runner_judge_figures(figures, "", nullptr, known);
        EXPECT_EQ(figures[0].provenance, c.judged) << c.event->name << " read as " << c.read_as;
        EXPECT_EQ(figures[0].reason, c.judged == missing ? "the PMU counts none here" : "");
        EXPECT_DOUBLE_EQ(figures[0].share, c.judged == missing ? -1 : figure.share);
    }
}

}  // namespace
