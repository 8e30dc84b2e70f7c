// The model's figures beside the kernel's: its record read (good lines, a
// bad line named by its number), the event table checked against the
// recipes' real events, model windows paired with the watch's and the
// reports' figures, modelled metrics and their divide-by-zero case, and a
// results folder as the board leaves it read into summaries, CSV and JSON
// rows that never mix the modelled with the counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pe_cortex_a72.h"
#include "pe_recipes.h"
#include "runner_metadata.h"
#include "runner_model.h"
#include "runner_options.h"
#include "runner_programs.h"
#include "runner_reports.h"
#include "runner_results.h"
#include "runner_screen.h"
#include "runner_session.h"
#include "runner_sources.h"
#include "test_support.h"
#include "tool_process.h"

// The model itself is built for the build machine only; there the table
// is held against the model's own list of counters.
#if SUITE_HAS_MODEL
#include "model.h"
#endif

namespace {

namespace fs = std::filesystem;

// The settings line and a window line with every counter, as the board's
// model writes them.
const char settings_line[] = "settings l1d_bytes 32768 l1d_ways 2 l1i_bytes 49152 l1i_ways 3 l2_bytes 1048576 "
                             "l2_ways 16 line_bytes 64 l1d_tlb_entries 32 l1i_tlb_entries 48 page_bytes 4096";
const char every_counter[] = "instructions 100000 cycles 250000 loads 32000 stores 10 l1d_access 32010 l1d_refill "
                             "8000 l1d_writeback 3 l1i_access 900 l1i_refill 12 l2_read 8012 l2_refill 2003 "
                             "l2_write 3 l2_writeback 1 l1d_tlb_refill 40 l1d_tlb_refill_load 39 "
                             "l1d_tlb_refill_store 1 l1i_tlb_refill 2 branches 33000 branch_mispredicts 70 "
                             "l1d_prefetch 500 l2_prefetch 450 l2_tlb_access 3 l2_tlb_refill 3";

// ---- the record ----

TEST(ModelRecord, ReadsSettingsAndWindowsByName)
{
    std::string text = std::string(settings_line) + "\nwindow 1.1 " + every_counter +
                       "\nwindow 1.2 instructions 7 l1d_refill 2 some_new_counter 5\n";
    ModelRecord record;
    std::string error;
    ASSERT_TRUE(runner_read_model(text, record, error)) << error;
    EXPECT_EQ(record.settings_line, settings_line);
    ASSERT_EQ(record.settings.size(), 10u);
    EXPECT_EQ(record.settings[4], (std::pair<std::string, std::string>{"l2_bytes", "1048576"}));
    ASSERT_EQ(record.windows.size(), 2u);
    EXPECT_EQ(record.windows[0].group, 1);
    EXPECT_EQ(record.windows[0].window, 1);
    EXPECT_EQ(record.windows[0].counts.size(), 23u);
    EXPECT_EQ(record.windows[0].counts.at("l2_refill"), 2003u);
    EXPECT_EQ(record.windows[1].window, 2);
    // An unknown name is kept; a counter the line lacks is not there.
    EXPECT_EQ(record.windows[1].counts.at("some_new_counter"), 5u);
    EXPECT_EQ(record.windows[1].counts.count("cycles"), 0u);
}

TEST(ModelRecord, AnEmptyRecordHasNoWindows)
{
    ModelRecord record;
    std::string error;
    ASSERT_TRUE(runner_read_model("", record, error)) << error;
    EXPECT_TRUE(record.windows.empty());
    EXPECT_EQ(record.settings_line, "");
}

struct BadLineCase {
    const char *name;
    const char *line;  // the record's second line, after a good window
    const char *why;   // what the error says of it
};

const BadLineCase bad_lines[] = {
    {"UnknownWord", "windows 1.1 cycles 3", "it is in no known format"},
    {"NoWindowNumber", "window cycles 3", "\"cycles\" is no window G.W"},
    {"WindowZero", "window 1.0 cycles 3", "\"1.0\" is no window G.W"},
    {"NameWithoutValue", "window 1.2 cycles", "\"cycles\" has no value"},
    {"NegativeValue", "window 1.2 cycles -3", "the value of \"cycles\" is not a whole number: \"-3\""},
    {"ValueBeyond64Bits", "window 1.2 cycles 18446744073709551616", "the value of \"cycles\" is not a whole number"},
    {"NameTwice", "window 1.2 cycles 3 cycles 4", "\"cycles\" is given twice"},
    {"SecondSettings", settings_line, "a second settings line"},
    {"EmptyLine", "", "it is in no known format"},
};

class ModelBadLine : public testing::TestWithParam<BadLineCase> {};

TEST_P(ModelBadLine, IsNamedByItsNumber)
{
    std::string text = std::string(settings_line) + "\nwindow 1.1 cycles 2\n" + GetParam().line + "\n";
    ModelRecord record;
    std::string error;
    EXPECT_FALSE(runner_read_model(text, record, error));
    std::string start = "line 3 of the model's record: " + std::string(GetParam().why);
    EXPECT_EQ(error.compare(0, start.size(), start), 0) << error;
    EXPECT_NE(error.find(std::string("\"") + GetParam().line + "\""), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelBadLine, testing::ValuesIn(bad_lines), row_name<BadLineCase>);

// ---- the table ----

// Every event a recipe opens has its entry: a counter, or why it has none.
TEST(ModelTable, HasEveryEventTheRecipesOpen)
{
    for (const peRecipe *recipe : runner_recipes())
        for (int k = 0; k < PE_RECIPE_EVENTS; k++) {
            const peRecipeEvent &event = recipe->events[k];
            const ModelEventCounter *entry = runner_model_event(event.type, event.config);
            ASSERT_NE(entry, nullptr) << recipe->function << " event " << k << " (" << event.name << ")";
            EXPECT_TRUE(entry->counter || (entry->note && *entry->note)) << entry->event;
        }
}

// No entry stands for an event no recipe opens, and none twice.
TEST(ModelTable, NamesOnlyOpenedEventsEachOnce)
{
    std::set<std::pair<unsigned, unsigned long long>> seen;
    for (const ModelEventCounter &entry : runner_model_table()) {
        EXPECT_TRUE(seen.insert({entry.type, entry.config}).second) << entry.event << " twice";
        bool opened = false;
        for (const peRecipe *recipe : runner_recipes())
            for (const peRecipeEvent &event : recipe->events)
                opened = opened || (event.type == entry.type && event.config == entry.config);
        EXPECT_TRUE(opened) << entry.event << " is opened by no recipe";
    }
}

// Each counter the table names is one the model writes in its records,
// by the model's own list of names; and the fixture's window line above
// gives every one of them.
TEST(ModelTable, NamesOnlyTheModelsCounters)
{
#if !SUITE_HAS_MODEL
    GTEST_SKIP() << "the model is built for the build machine only, whose build holds the table against it";
#else
    std::set<std::string> model_names;
    for (int counter = 0; counter < MODEL_COUNTER_COUNT; counter++)
        model_names.insert(model_counter_name(static_cast<ModelCounter>(counter)));
    for (const ModelEventCounter &entry : runner_model_table())
        if (entry.counter) {
            EXPECT_EQ(model_names.count(entry.counter), 1u) << entry.counter << " is no model counter";
        }
    ModelRecord record;
    std::string error;
    ASSERT_TRUE(runner_read_model(std::string("window 1.1 ") + every_counter + "\n", record, error)) << error;
    std::set<std::string> fixture_names;
    for (const auto &count : record.windows[0].counts) fixture_names.insert(count.first);
    EXPECT_EQ(fixture_names, model_names);
#endif
}

// ---- pairing and the modelled figures ----

// A recipe's report as its Print function writes it, under a banner, with
// these counts; metrics from them, -1.000 where the divisor is 0.
std::string report_text(const peRecipe &recipe, const long long counts[PE_RECIPE_EVENTS], const char *banner)
{
    std::string text =
        std::string("*************************************\n") + banner + "\n*************************************\n";
    for (int n = 0; n < recipe.reportLines; n++) {
        const peReportLine &line = recipe.report[n];
        char printed[128];
        if (line.kind == PE_COUNT)
            snprintf(printed, sizeof printed, line.format, counts[line.first]);
        else {
            double divisor = static_cast<double>(counts[line.second]);
            double metric = divisor == 0 ? -1 : counts[line.first] / divisor * (line.kind == PE_PTI ? 1000 : 1);
            snprintf(printed, sizeof printed, line.format, metric);
        }
        text += printed;
    }
    return text;
}

// The watch's lines of a group's window: the recipe's six counters, whole.
std::string watch_window(const peRecipe &recipe, int group, int window)
{
    std::string lines;
    for (int k = 0; k < PE_RECIPE_EVENTS; k++) {
        char line[160];
        snprintf(line,
                 sizeof line,
                 "window %d.%d counter %d type %u config 0x%x enabled 1000 running 1000 pid 7\n",
                 group,
                 window,
                 k,
                 recipe.events[k].type,
                 recipe.events[k].config);
        lines += line;
    }
    return lines;
}

// link_hop on the board: the native data-access report (group 1, whose
// watch saw two windows) and the native data-cache one (group 2, one).
const long long board_counts[PE_RECIPE_EVENTS] = {100000, 100000, 0, 0, 0, 0};
std::string board_stdout()
{
    return "Number of list elements: 500\nSize of CacheLine: 64\nNumber of iterations: 64\n" +
           report_text(a72DataAccessRecipe, board_counts, "data access") +
           report_text(a72DataCacheRecipe, board_counts, "data cache") + "Sum: 5\n";
}

std::string board_watch()
{
    return watch_window(a72DataAccessRecipe, 1, 1) + watch_window(a72DataAccessRecipe, 1, 2) +
           watch_window(a72DataCacheRecipe, 2, 1);
}

// The figures of board_stdout, judged as on the board.
std::vector<Figure> judged_board_figures(WatchRecord &watch)
{
    ParsedReport report = parse_report(board_stdout());
    EXPECT_EQ(report.error, "");
    std::string error;
    EXPECT_TRUE(runner_read_watch(board_watch(), watch, error)) << error;
    runner_judge_figures(report.figures, "", &watch, runner_missing_events(nullptr, true));
    return report.figures;
}

const Figure *find_figure(const std::vector<Figure> &figures, const std::string &section, const std::string &label,
                          bool modelled = false)
{
    for (const Figure &figure : figures)
        if (figure.section == section && figure.label == label && runner_is_modelled(figure.provenance) == modelled)
            return &figure;
    return nullptr;
}

struct PairCase {
    const char *name;
    const char *section, *label;
    Provenance provenance;
    const char *text;    // the modelled value; "" for none
    const char *window;  // the window it came from; "" for none
    const char *reason;  // a part of why it is no modelled value; "" for one
};

// The model saw windows 1.1 and 1.2 of the data-access group, and 2.1 of the
// data-cache group without its cycles.
const char board_model_windows[] =
    "window 1.1 instructions 1 cycles 1 l1d_access 1 l1d_refill 1 l2_read 1 l2_refill 1\n"
    "window 1.2 instructions 100000 cycles 250000 l1d_access 32000 l1d_refill 8000 l2_read 8000 l2_refill 0\n"
    "window 2.1 instructions 100000 l1d_access 32000 l1d_refill 16000\n";

const PairCase pair_cases[] = {
    // The watch's last window of the group, not its first.
    {"CountOfTheLastWindow", "data access", "L1 D-cache misses", PROVENANCE_MODELLED, "8000", "1.2", ""},
    {"RatioFromModelledCounts", "data access", "L1 D-cache miss ratio", PROVENANCE_MODELLED, "0.250000", "1.2", ""},
    {"PerThousandInstructions", "data access", "L1 D-cache reads (PTI)", PROVENANCE_MODELLED, "320.000000", "1.2", ""},
    {"InstructionsPerCycle", "data access", "Instructions per cycle", PROVENANCE_MODELLED, "0.400000", "1.2", ""},
    {"ZeroCountIsAValue", "data access", "L2 cache read misses", PROVENANCE_MODELLED, "0", "1.2", ""},
    {"NumeratorZero", "data access", "L2 cache miss ratio", PROVENANCE_MODELLED, "0.000000", "1.2", ""},
    {"CounterMissingFromTheWindow",
     "data cache",
     "CPU cycles",
     PROVENANCE_NOT_MODELLED,
     "",
     "2.1",
     "the model's window 2.1 has no count cycles"},
    {"MetricOfAMissingCounter",
     "data cache",
     "Instructions per cycle",
     PROVENANCE_NOT_MODELLED,
     "",
     "2.1",
     "has no count cycles"},
    {"MaintenanceIsNotModelled",
     "data cache",
     "L1 D-cache WB clean",
     PROVENANCE_NOT_MODELLED,
     "",
     "2.1",
     "the model has no counter for L1 D-cache write-back clean (4:0x47)"},
    {"SecondGroupCount", "data cache", "L1 D-cache miss ratio", PROVENANCE_MODELLED, "0.500000", "2.1", ""},
};

// The board fixture's figures as judged, and their twins from the fixture's
// model record on the Cortex-A72 board.
void board_figures_and_twins(WatchRecord &watch, std::vector<Figure> &counted, std::vector<Figure> &modelled)
{
    counted = judged_board_figures(watch);
    ModelRecord model;
    std::string error;
    ASSERT_TRUE(runner_read_model(board_model_windows, model, error)) << error;
    modelled = runner_modelled_figures(counted, &watch, &model, "", runner_model_window_bound("cortex-a72"));
}

class ModelPairing : public testing::TestWithParam<PairCase> {};

TEST_P(ModelPairing, GivesEachReportFigureItsWindowsModelledTwin)
{
    WatchRecord watch;
    std::vector<Figure> counted, modelled;
    ASSERT_NO_FATAL_FAILURE(board_figures_and_twins(watch, counted, modelled));
    const PairCase &c = GetParam();
    const Figure *twin = find_figure(modelled, c.section, c.label, true);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->provenance, c.provenance) << runner_provenance_name(twin->provenance) << ": " << twin->reason;
    EXPECT_EQ(twin->text, c.text);
    EXPECT_EQ(twin->window, c.window);
    EXPECT_NE(twin->reason.find(c.reason), std::string::npos) << twin->reason;
    EXPECT_EQ(twin->reason.empty(), *c.reason == '\0') << twin->reason;
    // The kernel's own figure stays as it was judged.
    const Figure *own = find_figure(counted, c.section, c.label);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(runner_is_modelled(own->provenance));
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelPairing, testing::ValuesIn(pair_cases), row_name<PairCase>);

// Only the reports' counts and metrics get twins, one each.
TEST(ModelPairing, OneTwinPerReportFigure)
{
    WatchRecord watch;
    std::vector<Figure> counted, modelled;
    ASSERT_NO_FATAL_FAILURE(board_figures_and_twins(watch, counted, modelled));
    EXPECT_EQ(modelled.size(), static_cast<size_t>(a72DataAccessRecipe.reportLines + a72DataCacheRecipe.reportLines));
    for (const Figure &figure : modelled) EXPECT_TRUE(runner_is_modelled(figure.provenance)) << figure.label;
}

// A metric whose divisor the model counted 0 has no value, and says why.
TEST(ModelMetrics, ADivisorOfZeroIsNoValue)
{
    WatchRecord watch;
    std::vector<Figure> counted = judged_board_figures(watch);
    ModelRecord model;
    std::string error;
    ASSERT_TRUE(runner_read_model("window 1.2 instructions 0 cycles 0 l1d_access 0 l1d_refill 0 l2_read 0 "
                                  "l2_refill 0\n",
                                  model,
                                  error))
        << error;
    // A window in which the kernel, too, counted no instructions.
    for (Figure &figure : counted)
        if (figure.report == 0 && figure.label == "Instructions") figure.text = "0";
    std::vector<Figure> modelled =
        runner_modelled_figures(counted, &watch, &model, "", runner_model_window_bound("cortex-a72"));
    const Figure *ratio = find_figure(modelled, "data access", "L1 D-cache miss ratio", true);
    const Figure *pti = find_figure(modelled, "data access", "L1 D-cache reads (PTI)", true);
    const Figure *count = find_figure(modelled, "data access", "L1 D-cache misses", true);
    ASSERT_TRUE(ratio && pti && count);
    EXPECT_EQ(ratio->provenance, PROVENANCE_MODELLED_NO_VALUE);
    EXPECT_EQ(ratio->reason, "nothing to divide by: the model counted l1d_access 0");
    EXPECT_EQ(ratio->text, "");
    EXPECT_EQ(pti->provenance, PROVENANCE_MODELLED_NO_VALUE);
    EXPECT_EQ(pti->reason, "nothing to divide by: the model counted instructions 0");
    EXPECT_EQ(count->provenance, PROVENANCE_MODELLED);
    EXPECT_EQ(count->text, "0");
}

// Windows the model lacks: one the watch recorded, a group without any,
// and no record at all; without the watch, the model's last window.
TEST(ModelPairing, AWindowTheModelLacksIsNotModelledWithTheReason)
{
    WatchRecord watch;
    std::vector<Figure> counted = judged_board_figures(watch);
    ModelRecord model;
    std::string error;
    ASSERT_TRUE(runner_read_model("window 1.1 instructions 100005 cycles 200010\n", model, error)) << error;
    struct {
        const WatchRecord *watch;
        const ModelRecord *model;
        const char *section;
        const char *reason;  // "" where the figure is modelled
    } cases[] = {
        {&watch, &model, "data access", "the model's record has no window 1.2, which the watch recorded"},
        {nullptr, &model, "data access", ""},
        {nullptr, &model, "data cache", "the model's record has no window of group 2"},
        {&watch, nullptr, "data access", "no record: cannot read it"},
    };
    for (const auto &c : cases) {
        std::vector<Figure> modelled = runner_modelled_figures(
            counted, c.watch, c.model, "no record: cannot read it", runner_model_window_bound("cortex-a72"));
        const Figure *figure = find_figure(modelled, c.section, "Instructions per cycle", true);
        ASSERT_NE(figure, nullptr);
        EXPECT_EQ(figure->reason, c.reason) << c.section;
        EXPECT_EQ(figure->provenance, *c.reason ? PROVENANCE_NOT_MODELLED : PROVENANCE_MODELLED) << c.reason;
        if (!*c.reason) {
            EXPECT_EQ(figure->text, "0.500000");
            EXPECT_EQ(figure->window, "1.1");
        }
    }
}

// The model's window is the kernel's only while their instructions are no
// further apart than the marks' path (and, on the Cortex-A15 board, its
// kernel's VFP traps): a window forged or moved, or a record edited, gives
// no modelled figure, and says why. The kernel counted 100000.
struct SameWindowCase {
    const char *name;
    const char *board;
    unsigned long long instructions;  // the model's, in window 1.2
    bool same;
};

const SameWindowCase same_window_cases[] = {
    {"Equal", "cortex-a72", 100000, true},
    {"TheMarksPathAbove", "cortex-a72", 100172, true},
    {"OneBeyondTheMarksPath", "cortex-a72", 100173, false},
    {"FarBelow", "cortex-a72", 600014, false},
    {"FarAbove", "cortex-a72", 6000140, false},
    {"TheVfpAllowanceOnTheA15", "cortex-a15", 100204, true},
    {"BeyondTheA15sAllowance", "cortex-a15", 100205, false},
    {"TheA15sAllowanceIsNotTheA72s", "cortex-a72", 100204, false},
};

class ModelSameWindow : public testing::TestWithParam<SameWindowCase> {};

TEST_P(ModelSameWindow, IsTheKernelsWithinTheBound)
{
    const SameWindowCase &c = GetParam();
    WatchRecord watch;
    std::vector<Figure> counted = judged_board_figures(watch);
    ModelRecord model;
    std::string error;
    const std::string record = "window 1.2 instructions " + std::to_string(c.instructions) +
                               " cycles 250000 l1d_access 32000 l1d_refill 8000 l2_read 8000 l2_refill 0\n";
    ASSERT_TRUE(runner_read_model(record, model, error)) << error;
    std::vector<Figure> modelled =
        runner_modelled_figures(counted, &watch, &model, "", runner_model_window_bound(c.board));
    int seen = 0;
    for (const Figure &figure : modelled) {
        if (figure.report != 0) continue;
        seen++;
        if (c.same) {
            EXPECT_EQ(figure.provenance, PROVENANCE_MODELLED) << figure.label << ": " << figure.reason;
            continue;
        }
        EXPECT_EQ(figure.provenance, PROVENANCE_NOT_MODELLED) << figure.label;
        EXPECT_EQ(figure.text, "") << figure.label;
        EXPECT_EQ(figure.reason.rfind("not the same window: the model counted " + std::to_string(c.instructions) +
                                          " instructions in window 1.2, the kernel 100000",
                                      0),
                  0u)
            << figure.reason;
    }
    EXPECT_GT(seen, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelSameWindow, testing::ValuesIn(same_window_cases), row_name<SameWindowCase>);

// A program counted whole by the launcher: its counts' twins come from the
// launcher's window (group 63), the same-window check with the launcher's
// path in place of the marks'. The kernel counted 146170 instructions; an
// event the model has no counter for is not modelled, and a record without
// the launcher's window models nothing.
struct WholeCase {
    const char *name;
    const char *board;
    const char *record;
    const char *instructions;  // the modelled twin's text; "" when not modelled
    const char *reason;        // the start of the reason when not modelled
};

const WholeCase whole_cases[] = {
    {"TheLaunchersPathAbove", "cortex-a72", "window 63.1 instructions 146620 cycles 300000\n", "146620", ""},
    {"TheLastWindowOfTheGroup",
     "cortex-a72",
     "window 63.1 instructions 9 cycles 9\nwindow 63.2 instructions 146567 cycles 300000\n",
     "146567",
     ""},
    {"OneBeyondTheLaunchersPath",
     "cortex-a72",
     "window 63.1 instructions 146621 cycles 300000\n",
     "",
     "not the same window: the model counted 146621 instructions in window 63.1, the kernel 146170"},
    {"TheA15sAllowanceBeside", "cortex-a15", "window 63.1 instructions 146652 cycles 300000\n", "146652", ""},
    {"AReportsWindowIsNotTheLaunchers",
     "cortex-a72",
     "window 1.1 instructions 146170 cycles 300000\n",
     "",
     "the model's record has no window of the launcher's group 63"},
};

class ModelWhole : public testing::TestWithParam<WholeCase> {};

TEST_P(ModelWhole, TwinsTheLaunchersCountsFromItsWindow)
{
    const WholeCase &c = GetParam();
    std::vector<Figure> counted;
    std::string error;
    ASSERT_TRUE(runner_read_whole_counts("hello\n"
                                         "whole_count: counts of ./dyn from its exec to its exit\n"
                                         "whole_count: event 0:0x1 instructions: count 146170 enabled 9 running 9\n"
                                         "whole_count: event 0:0x0 cycles: count 400000 enabled 9 running 9\n"
                                         "whole_count: event 1:0x2 page-faults: count 40 enabled 9 running 9\n",
                                         counted,
                                         error))
        << error;
    ASSERT_EQ(counted.size(), 3u);
    ModelRecord model;
    ASSERT_TRUE(runner_read_model(c.record, model, error)) << error;
    std::vector<Figure> modelled =
        runner_modelled_figures(counted, nullptr, &model, "", runner_model_window_bound(c.board));
    ASSERT_EQ(modelled.size(), 3u);
    bool same = c.instructions[0] != '\0';
    EXPECT_EQ(modelled[0].provenance, same ? PROVENANCE_MODELLED : PROVENANCE_NOT_MODELLED) << modelled[0].reason;
    EXPECT_EQ(modelled[0].text, c.instructions);
    EXPECT_EQ(modelled[1].text, same ? "300000" : "");
    EXPECT_EQ(modelled[2].provenance, PROVENANCE_NOT_MODELLED);
    if (same) {
        EXPECT_EQ(modelled[0].window.rfind("63.", 0), 0u) << modelled[0].window;
        EXPECT_EQ(modelled[0].section, counted[0].section);
        EXPECT_EQ(modelled[2].reason.rfind("the model has no counter for page-faults (1:0x2)", 0), 0u)
            << modelled[2].reason;
    } else {
        EXPECT_EQ(modelled[0].reason.rfind(c.reason, 0), 0u) << modelled[0].reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelWhole, testing::ValuesIn(whole_cases), row_name<WholeCase>);

// A window the record gives twice is an error that names the second line,
// whichever of its counts differ.
TEST(ModelRecord, AWindowGivenTwiceIsAnError)
{
    ModelRecord model;
    std::string error;
    EXPECT_FALSE(runner_read_model(std::string(settings_line) + "\nwindow 1.1 instructions 5\nwindow 2.1 "
                                                                "instructions 5\nwindow 1.1 instructions 600014\n",
                                   model,
                                   error));
    EXPECT_NE(error.find("4"), std::string::npos) << error;
    EXPECT_NE(error.find("window 1.1 is given twice"), std::string::npos) << error;
}

// An L2 the model cannot have is refused by the model's own rule before
// any board boots, with its reason, exit 2: sizes that are multiples of
// 1024 but give a number of sets that is not a power of two, and one
// beyond what a 64-bit number holds.
TEST(ModelL2, ASizeTheModelCannotHaveIsRefusedBeforeABoardBoots)
{
#ifndef SUITE_HAS_MODEL
    GTEST_SKIP() << "the model is built for the build machine only";
#else
    const struct {
        const char *bytes, *reason;
    } cases[] = {
        {"3145728", "a cache's number of sets is not a power of two"},
        {"3072", "a cache's number of sets is not a power of two"},
        {"4294966272", "a cache's number of sets is not a power of two"},
        {"18446744073710600192", "not a size in bytes from 1 to 4294967295: 18446744073710600192"},
        {"1000", "a cache's size is not a whole number of lines in each way"},
    };
    for (const auto &c : cases) {
        ToolCommand command;
        // No Arm build is there: a size let through would fail on that instead.
        command.argv = {SUITE_RUNNER,
                        "run",
                        "--where",
                        "board",
                        "--model",
                        "--model-l2",
                        c.bytes,
                        "--arm-build",
                        temp_path("no_arm_build"),
                        "--out",
                        temp_path("no_results"),
                        "link_hop"};
        command.stdout_path = "/dev/null";
        ToolFedRun run = tool_run_fed(command, "");
        ASSERT_TRUE(run.end.seen) << run.end.error;
        EXPECT_EQ(run.end.status, 2) << c.bytes << ": " << run.messages;
        EXPECT_NE(run.messages.find(c.bytes), std::string::npos) << run.messages;
        EXPECT_NE(run.messages.find(c.reason), std::string::npos) << run.messages;
        EXPECT_EQ(run.messages.find("boots"), std::string::npos) << run.messages;
    }
#endif
}

// ---- a results folder as the board leaves it ----

struct BoardFolder {
    std::string dir;
    std::vector<RunRecord> runs;
    std::string settings;
};

void write(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    fputs(text.c_str(), file);
    fclose(file);
}

// Two repeats of link_hop 500 whose model records differ in the L1
// refills of window 1.2 (4000 and 8000), read as the runner reads a
// finished job; second, when given, is the second repeat's record instead,
// "" for none at all.
// Where the fixture's runs ran, as the runner names the board.
const char board_place[] = "the Cortex-A72 board (Debian's linux-image-6.1.0-61-arm64 6.1.197-1)";

BoardFolder board_folder(const char *second = nullptr)
{
    BoardFolder folder;
    folder.dir = temp_path("model_folder");
    fs::create_directories(folder.dir);
    for (int repeat = 1; repeat <= 2; repeat++) {
        std::string stem = "link_hop.500." + std::to_string(repeat);
        write(folder.dir + "/" + stem + ".stdout", board_stdout());
        write(folder.dir + "/" + stem + ".watch", board_watch());
        std::string model = std::string(settings_line) + "\n" + board_model_windows;
        if (repeat == 1) model.replace(model.find("l1d_refill 8000"), 15, "l1d_refill 4000");
        if (repeat == 2 && second) model = second;
        if (repeat == 1 || !second || *second) write(folder.dir + "/" + stem + ".model", model);
        RunRecord run;
        run.program = "link_hop";
        run.arguments = "500";
        run.repeat = repeat;
        run.status = 0;
        run.seconds = 1;
        run.files = stem;
        run.place = board_place;
        WatchRecord watch;
        run.figures = judged_board_figures(watch);
        runner_add_modelled_figures(run, folder.dir, &watch, folder.settings, runner_model_window_bound("cortex-a72"));
        folder.runs.push_back(run);
    }
    return folder;
}

const FigureSummary *find_summary(const std::vector<FigureSummary> &summary, const std::string &section,
                                  const std::string &label, bool modelled)
{
    for (const FigureSummary &s : summary)
        if (s.section == section && s.label == label && runner_is_modelled(s.provenance) == modelled) return &s;
    return nullptr;
}

// Modelled figures have their own medians over the repeats; the kernel's
// of the same label stay what the board made them.
TEST(ModelFolder, ModelledMediansApartFromTheCounted)
{
    BoardFolder folder = board_folder();
    EXPECT_EQ(folder.settings, settings_line);
    std::vector<FigureSummary> summary = runner_summarise(folder.runs);
    const FigureSummary *modelled = find_summary(summary, "data access", "L1 D-cache misses", true);
    const FigureSummary *counted = find_summary(summary, "data access", "L1 D-cache misses", false);
    ASSERT_TRUE(modelled && counted);
    EXPECT_EQ(modelled->provenance, PROVENANCE_MODELLED);
    EXPECT_EQ(modelled->median_text, "6000");
    EXPECT_EQ(modelled->min_text, "4000");
    EXPECT_EQ(modelled->max_text, "8000");
    EXPECT_EQ(modelled->repeats, 2);
    EXPECT_EQ(counted->provenance, PROVENANCE_NOT_IMPLEMENTED);
    EXPECT_EQ(counted->median_text, "");
    const FigureSummary *ratio = find_summary(summary, "data access", "L1 D-cache miss ratio", true);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->median_text, "0.1875");
    // Instructions: counted on the board and modelled, each its own median.
    const FigureSummary *own = find_summary(summary, "data access", "Instructions", false);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->provenance, PROVENANCE_WHOLE);
    EXPECT_EQ(own->median_text, "100000");
    fs::remove_all(folder.dir);
}

// A job whose record is missing or unreadable: its figures say why, and
// an unreadable one is the run's model_error too.
TEST(ModelFolder, AMissingOrBadRecordIsNotModelled)
{
    struct {
        const char *second;
        const char *reason;
        bool error;
    } cases[] = {
        {"", "the board handed back no model record (link_hop.500.2.model)", false},
        {"window 1.2 l1d_refill x\n",
         "line 1 of the model's record: the value of \"l1d_refill\" is not a whole number: \"x\"",
         true},
    };
    for (const auto &c : cases) {
        BoardFolder folder = board_folder(c.second);
        const RunRecord &second = folder.runs[1];
        EXPECT_EQ(!second.model_error.empty(), c.error) << second.model_error;
        const Figure *figure = find_figure(second.figures, "data access", "L1 D-cache misses", true);
        ASSERT_NE(figure, nullptr);
        EXPECT_EQ(figure->provenance, PROVENANCE_NOT_MODELLED);
        EXPECT_EQ(figure->reason.compare(0, strlen(c.reason), c.reason), 0) << figure->reason;
        // The first repeat's record still counts.
        std::vector<FigureSummary> summary = runner_summarise(folder.runs);
        const FigureSummary *modelled = find_summary(summary, "data access", "L1 D-cache misses", true);
        ASSERT_NE(modelled, nullptr);
        EXPECT_EQ(modelled->median_text, "4000");
        EXPECT_EQ(modelled->repeats, 1);
        EXPECT_EQ(modelled->runs, 2);
        fs::remove_all(folder.dir);
    }
}

// The CSV: a modelled row per figure and repeat after the counted ones,
// with the window it came from and the event it is the model's count of,
// and in summary.csv its median; the counted row of the same label keeps
// its own provenance and no value.
TEST(ModelFolder, CsvRowsCarryTheModelledProvenanceAndWindow)
{
    BoardFolder folder = board_folder();
    std::string csv = runner_results_csv(folder.runs), sums = runner_summary_csv(runner_summarise(folder.runs));
    auto has_line = [](const std::string &text, const std::string &line) {
        return text.find("\n" + line + "\n") != std::string::npos;
    };
    const std::string at = "link_hop,500," + std::string(board_place) + ",";
    EXPECT_TRUE(has_line(csv, at + "data access,L1 D-cache misses,4:0x3,count,1,4000,modelled,,,1.2,,")) << csv;
    EXPECT_TRUE(has_line(csv, at + "data access,L1 D-cache misses,4:0x3,count,2,8000,modelled,,,1.2,,")) << csv;
    EXPECT_TRUE(has_line(sums,
                         at + "data access,L1 D-cache misses,4:0x3,count,modelled,,2,2,6000,4000,8000,,,"
                              "2828.42712474619,0.4714045207910317,,,"))
        << sums;
    EXPECT_TRUE(has_line(csv, at + "data access,L1 D-cache miss ratio,,ratio,1,0.125,modelled,,,1.2,yes,")) << csv;
    EXPECT_TRUE(has_line(csv,
                         at + "data cache,L1 D-cache WB clean,4:0x47,count,1,,not_modelled,,\"the model has no "
                              "counter for L1 D-cache write-back clean (4:0x47): a write-back for coherency or "
                              "maintenance, which one modelled core never does\",2.1,,"))
        << csv;
    std::string counted_prefix = "\n" + at + "data access,L1 D-cache misses,4:0x3,count,1,,not_implemented,";
    size_t counted = csv.find(counted_prefix),
           modelled = csv.find("\n" + at + "data access,L1 D-cache misses,4:0x3,count,1,4000");
    ASSERT_NE(counted, std::string::npos) << csv;
    EXPECT_LT(counted, modelled);
    fs::remove_all(folder.dir);
}

// The JSON: each modelled figure with its window, a number as its value;
// the summary's modelled entry with its own median.
TEST(ModelFolder, JsonFiguresPairedWithTheirWindows)
{
    BoardFolder folder = board_folder();
    std::vector<FigureSummary> summary = runner_summarise(folder.runs);
    nlohmann::ordered_json json = runner_results_json(nlohmann::ordered_json::object(), folder.runs, summary);
    int modelled_rows = 0;
    for (const auto &figure : json["figures"]) {
        bool model = runner_is_modelled(
            static_cast<Provenance>(runner_provenance_of_name(figure["provenance"].get<std::string>())));
        // Every modelled figure names its window, no counted one does.
        EXPECT_EQ(figure["window"].is_null(), !model) << figure.dump();
        if (figure["provenance"] != "modelled") continue;
        modelled_rows++;
        EXPECT_TRUE(figure["value"].is_number()) << figure.dump();
        EXPECT_EQ(figure["window"], figure["section"] == "data access" ? "1.2" : "2.1") << figure.dump();
        if (figure["label"] == "L1 D-cache misses" && figure["section"] == "data access") {
            EXPECT_EQ(figure["value"], figure["repeat"] == 1 ? 4000 : 8000);
        }
    }
    // Of each repeat's 20 twins, 4 of the data-cache report's are not
    // modelled: its cycles, the metric on them, and the two maintenance counts.
    EXPECT_EQ(modelled_rows, 2 * (a72DataAccessRecipe.reportLines + a72DataCacheRecipe.reportLines - 4));
    bool found = false;
    for (const auto &s : json["summary"])
        if (s["label"] == "L1 D-cache misses" && s["section"] == "data access" && s["provenance"] == "modelled") {
            EXPECT_EQ(s["median"], 6000);
            found = true;
        }
    EXPECT_TRUE(found);
    fs::remove_all(folder.dir);
}

// The screen: the modelled median beside the counted one, and a count the
// board does not implement named for what it is beside its modelled value.
TEST(ModelFolder, TheScreenShowsTheModelledBesideTheCounted)
{
    BoardFolder folder = board_folder();
    std::vector<FigureSummary> summary = runner_summarise(folder.runs);
    std::string screen = runner_summary_screen(summary, 2, "", "R/summary.txt");
    std::vector<std::string> lines;
    for (size_t start = 0; start < screen.size();) {
        size_t end = screen.find('\n', start);
        lines.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    // A figure's line under a section's heading.
    auto line_of = [&lines](const std::string &heading, const std::string &label) {
        bool under = false;
        for (const std::string &line : lines) {
            if (line[0] != ' ') under = line == "link_hop 500 on " + std::string(board_place) + ": " + heading;
            if (under && line.find("  " + label + "  ") != std::string::npos) return line;
        }
        return std::string();
    };
    std::string misses = line_of("data access", "L1 D-cache misses");
    EXPECT_EQ(misses.find_first_not_of(' '), misses.find("<not implemented here>  count ")) << screen;
    EXPECT_NE(misses.find("modelled 6000"), std::string::npos) << screen;
    std::string instructions = line_of("data access", "Instructions");
    EXPECT_EQ(instructions.find_first_not_of(' '), instructions.find("100000  count ")) << screen;
    EXPECT_NE(instructions.find("modelled 100000"), std::string::npos) << screen;
    EXPECT_NE(line_of("data cache", "CPU cycles").find("model: not modelled"), std::string::npos) << screen;
    // Neither counted nor modelled: named all the same, with what it is.
    std::string clean = line_of("data cache", "L1 D-cache WB clean");
    EXPECT_EQ(clean.find_first_not_of(' '), clean.find("<not implemented here>  count ")) << screen;
    EXPECT_NE(clean.find("model: not modelled"), std::string::npos) << screen;
    fs::remove_all(folder.dir);
}

// The metadata says whether the model ran, and with it the settings line
// the records gave, read into names and values, the L2 size asked for and
// the prefetcher's on or off.
TEST(ModelMetadata, RecordsThatTheModelRanAndItsSettings)
{
    Session session = {};
    session.place.where = WHERE_BOARD;
    session.place.board_cpu = "cortex-a15";
    session.place.arm_build = temp_path("no_build");
    session.place.cpu = -1;
    session.checks.push_back(Preflight());
    nlohmann::ordered_json without = runner_session_metadata(session)["model"];
    EXPECT_EQ(without, (nlohmann::ordered_json{{"ran", false}}));
    session.place.model = true;
    session.place.model_l2 = "2097152";
    session.place.model_prefetch = "off";
    session.model_settings = settings_line;
    nlohmann::ordered_json with = runner_session_metadata(session)["model"];
    EXPECT_EQ(with["ran"], true);
    EXPECT_EQ(with["settings_line"], settings_line);
    EXPECT_EQ(with["settings"].size(), 10u);
    EXPECT_EQ(with["settings"]["l2_bytes"], 1048576);
    EXPECT_EQ(with["settings"]["page_bytes"], 4096);
    EXPECT_EQ(with["l2_bytes_asked"], 2097152);
    EXPECT_EQ(with["prefetch_asked"], "off");
    // No record gave settings: the line is unknown, not made up.
    session.model_settings.clear();
    session.place.model_l2.clear();
    session.place.model_prefetch.clear();
    with = runner_session_metadata(session)["model"];
    EXPECT_TRUE(with["settings_line"].is_null());
    EXPECT_TRUE(with["settings"].empty());
    EXPECT_TRUE(with["l2_bytes_asked"].is_null());
    EXPECT_TRUE(with["prefetch_asked"].is_null());
}

// Reads a session's options from the words of a command line, from the
// word after "run".
ToolOptionsOutcome read_session(std::vector<std::string> words, Session &session, std::string &message)
{
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int next = 2;
    return runner_read_session_options(static_cast<int>(words.size()), argv.data(), next, session, message);
}

// The model's settings reach the board as board.sh takes them: a board
// script that writes down its arguments is given --model-prefetch with the
// value read, after --model, and none when it was not asked for.
TEST(ModelPrefetch, ReachesTheBoardAsReadFromTheOptions)
{
    const std::string args = temp_path("board_args"), script = temp_path("board_script.sh");
    const std::string folder = temp_path("board_run");
    fs::create_directories(folder);
    write(script, "printf '%s\\n' \"$@\" >" + args + "\n");
    for (const char *asked : {"on", "off", ""}) {
        std::vector<std::string> words = {
            "suite_runner", "run", "--where", "board", "--arm-build", "/some/arm", "--model"};
        if (*asked) words.insert(words.end(), {"--model-prefetch", asked});
        words.push_back("link_hop");
        Session session = {};
        std::string message;
        ASSERT_EQ(read_session(words, session, message), TOOL_OPTIONS_READ) << message;
        EXPECT_EQ(session.place.model_prefetch, asked);
        session.place.board_script = script;
        fs::remove(args);
        runner_run_program(session.place, "link_hop", {"64"}, folder, "link_hop.64.1", true);
        std::string given = read_file(args);
        size_t model = given.find("\n--model\n"), prefetch = given.find("\n--model-prefetch\n");
        ASSERT_NE(model, std::string::npos) << given;
        if (*asked) {
            EXPECT_NE(given.find(std::string("\n--model-prefetch\n") + asked + "\n"), std::string::npos) << given;
            EXPECT_GT(prefetch, model) << given;
        } else {
            EXPECT_EQ(prefetch, std::string::npos) << given;
        }
    }
    fs::remove_all(folder);
    fs::remove(args);
    fs::remove(script);
}

// The model runs on this machine: its plugin is the one of the runner's
// own suite folder (the tools folder beside the runner's), never a guess
// beside the Arm build, and --model-plugin names another.
struct PluginCase {
    const char *name;
    std::vector<std::string> options;
    std::string plugin;  // "" for the runner's own
};

const PluginCase plugin_cases[] = {
    {"OwnWithAnArmBuildElsewhere", {"--arm-build", "/some/arm"}, ""},
    {"OwnWithTheArmBuildsSibling", {"--arm-build", "build/arm"}, ""},
    {"NamedByTheOption", {"--arm-build", "/some/arm", "--model-plugin", "/else/where.so"}, "/else/where.so"},
};

class ModelPlugin : public testing::TestWithParam<PluginCase> {};

TEST_P(ModelPlugin, IsTheRunnersOwnUnlessNamed)
{
    std::vector<std::string> words = {"suite_runner", "run", "--where", "board", "--model"};
    words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
    words.push_back("link_hop");
    // The suite folder this program is in: its folder's parent.
    fs::path own = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    Session session = {};
    std::string message;
    ASSERT_EQ(read_session(words, session, message), TOOL_OPTIONS_READ) << message;
    const std::string expected =
        GetParam().plugin.empty() ? (own / "tools" / "liba72_model.so").string() : GetParam().plugin;
    EXPECT_EQ(session.place.model_plugin, expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, ModelPlugin, testing::ValuesIn(plugin_cases), row_name<PluginCase>);

// Without --model there is no plugin to name.
TEST(ModelPlugin, NamedWithoutTheModelIsRefused)
{
    std::vector<std::string> words = {
        "suite_runner", "run", "--where", "board", "--arm-build", "/some/arm", "--model-plugin", "/x.so", "link_hop"};
    Session session = {};
    std::string message;
    EXPECT_EQ(read_session(words, session, message), TOOL_OPTIONS_BAD);
    EXPECT_NE(message.find("--model-plugin"), std::string::npos) << message;
}

}  // namespace
